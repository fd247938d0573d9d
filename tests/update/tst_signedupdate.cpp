/*
 * Drives the updater's form inside the test process through UpdaterWindow, against nginx or a
 * HostileHttpServer, with releases signed by a MinisignCli key of its own through the signing
 * script. init gives each row a fresh game folder at 1.0 with old entry contents, a new nginx and
 * the signer's public key line; cleanup drops both. Rows publish and sign a release, then spoil or
 * reshape it. They start the server, open the updater with the key (empty for an unsigned build)
 * and call runDirect. The log's last line, the file contents, the kept .signed-list time and
 * nginx's access records of which files were fetched are then checked.
 */
#include "core/Minisign.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/SodiumCrypto.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/HostileHttpServer.h"
#include "support/MinisignCli.h"
#include "support/TestServers.h"
#include "support/UpdaterWindow.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The installed version file at 1.0; replayedOldListIsRefused also writes it back to undo an
// install.
const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
// The log's second line once info.ver has been read.
const QString infoFound = u"Info Found. Looking for new version...."_s;
// Two of the three entries lie under data/, which init creates.
const QStringList entries { u"a.txt"_s, u"data/b.bin"_s, u"data/c.bin"_s };

// The name plus a 23-byte suffix line, repeated: "a.txt" gives 28 × 3000 = 84,000 bytes, and
// "data/b.bin" gives 33 × 3000 = 99,000.
QByteArray bytesOf(const QString& name, int copies = 3000)
{
    return (name.toLatin1() + " of the signed release\n").repeated(copies);
}

QByteArray verTxt(const QByteArray& version)
{
    return "Please do not remove this line......\r\n" + version + "\r\n";
}

}

// A build with the maker's public key installs only what that key signed: the release's SHA256SUMS
// signed by the real minisign and published with the project's own script, served by nginx, and every
// way it can be spoiled on the way.
class TestSignedUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Cleared so the updater's fetches go straight to the test servers and not through any
        // proxy of the machine.
        for (const char* name : { "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy" })
            qunsetenv(name);
        QVERIFY(!qEnvironmentVariable("SIGN_UPDATE_SCRIPT").isEmpty());
    }

    void init()
    {
        // Each row gets a new game folder whose version file names 1.0.
        m_window.reset(new UpdaterWindow(verTxt10));
        QDir().mkpath(m_window->game().game() + u"/data"_s);
        for (const QString& name : entries)
            m_window->game().write(u"game/"_s + name, "old " + name.toLatin1());
        m_nginx.reset(new NginxServer);
        // An empty m_key makes openUpdater build an unsigned updater; unsignedBuildUpdatesAsBefore
        // relies on this.
        m_key = m_signer.publicKeyLine();
    }

    void cleanup()
    {
        // The window goes first, before the server it was talking to.
        m_window.reset();
        m_nginx.reset();
    }

    void spoiled_data()
    {
        QTest::addColumn<QString>("spoil");
        // Matched as a prefix, so rows whose message goes on with details fix only its start.
        QTest::addColumn<QString>("line"); // the last line of the log
        const QString nothing = u"; nothing was installed."_s;
        QTest::newRow("a body swapped after signing")
            << u"swap a body"_s
            << u"Error. Download of data\\b.bin failed (its SHA-256 does not match the signed list)"_s
                + nothing;
        QTest::newRow("SHA256SUMS altered after signing")
            << u"alter the list"_s
            << u"Error. SHA256SUMS is not signed by the game's maker (the signature does not verify)"_s
                + nothing;
        QTest::newRow("a list signed by another key")
            << u"another key"_s
            << u"Error. SHA256SUMS is not signed by the game's maker (signed by another key"_s;
        QTest::newRow("no signature")
            << u"no signature"_s
            << u"Error. SHA256SUMS.minisig could not be fetched (status 404)"_s + nothing;
        QTest::newRow("no list") << u"no list"_s
                                 << u"Error. SHA256SUMS could not be fetched (status 404)"_s + nothing;
        QTest::newRow("an entry missing from the list")
            << u"drop an entry"_s << u"Error. data/c.bin is not in the signed list"_s + nothing;
        QTest::newRow("info.ver altered after signing")
            << u"alter info.ver"_s << u"Error. info.ver does not match the signed list"_s + nothing;
        QTest::newRow("the trusted comment altered")
            << u"alter the trusted comment"_s
            << u"Error. SHA256SUMS is not signed by the game's maker (the trusted comment does not verify)"_s
                + nothing;
        QTest::newRow("no signed time")
            << u"no time"_s << u"Error. SHA256SUMS has no signed time"_s + nothing;
        QTest::newRow("a signature file that is not one")
            << u"junk signature"_s
            << u"Error. SHA256SUMS is not signed by the game's maker (not a minisign signature"_s;
    }

    // Each spoiled release installs nothing, and leaves nothing the next run would take.
    void spoiled()
    {
        QFETCH(QString, spoil);
        QFETCH(QString, line);
        // Every row begins from a correctly signed 2.0 release and spoils one thing in it.
        publish("2.0");
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        if (spoil == u"swap a body"_s) {
            writeFileAt(site + u"/data/b.bin"_s, bytesOf(u"an attacker's b"_s));
        } else if (spoil == u"alter the list"_s) {
            QByteArray sums = readFile(site + u"/SHA256SUMS"_s);
            // Byte 3 becomes 'b' if it was 'a' and 'a' otherwise, so the list always changes while
            // its signature stays the same.
            sums[3] = sums[3] == 'a' ? 'b' : 'a';
            writeFileAt(site + u"/SHA256SUMS"_s, sums);
        } else if (spoil == u"another key"_s) {
            MinisignCli other;
            other.signFile(site + u"/SHA256SUMS"_s);
        } else if (spoil == u"no signature"_s) {
            QVERIFY(QFile::remove(site + u"/SHA256SUMS.minisig"_s));
        } else if (spoil == u"no list"_s) {
            QVERIFY(QFile::remove(site + u"/SHA256SUMS"_s));
        } else if (spoil == u"drop an entry"_s) {
            QByteArray sums = readFile(site + u"/SHA256SUMS"_s);
            QList<QByteArray> kept;
            // Only c.bin's line is dropped, and the list is then re-signed with the right key, so
            // the refusal can come only from the missing entry.
            for (const QByteArray& sumLine : sums.split('\n')) {
                if (!sumLine.endsWith("  data/c.bin"))
                    kept << sumLine;
            }
            writeFileAt(site + u"/SHA256SUMS"_s, kept.join('\n'));
            m_signer.signFile(site + u"/SHA256SUMS"_s);
        } else if (spoil == u"alter info.ver"_s) {
            // info.ver loses c.bin after signing, so its bytes no longer hash to the list's entry
            // for it.
            writeFileAt(site + u"/info.ver"_s, "2.0 a.txt data\\b.bin\r\n1.0\r\n");
        } else if (spoil == u"alter the trusted comment"_s) {
            QByteArray signature = readFile(site + u"/SHA256SUMS.minisig"_s);
            // Inserts a '1' into the trusted comment's timestamp while the signature over that
            // comment stays the old one.
            signature.replace("timestamp:", "timestamp:1");
            writeFileAt(site + u"/SHA256SUMS.minisig"_s, signature);
        } else if (spoil == u"no time"_s) {
            // The trusted comment here holds only a file name and no timestamp.
            m_signer.signFile(site + u"/SHA256SUMS"_s, MinisignCli::Form::Prehashed, "file:SHA256SUMS");
        } else if (spoil == u"junk signature"_s) {
            writeFileAt(site + u"/SHA256SUMS.minisig"_s, "<html>not found</html>");
        }
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater());
        // The snapshot is taken after opening, so anything that opening writes is not counted as
        // the run's doing.
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->runDirect());

        const QStringList log = m_window->log();
        QVERIFY2(log.last().startsWith(line), qPrintable(log.join(u'\n')));
        // In every row info.ver was fetched and read before the refusal.
        QCOMPARE(log.value(1), infoFound);
        // The files that hold stay staged for the next run; the one that does not is gone.
        auto after = m_window->game().snapshot();
        // Only staging folders 1 and 3 are excused; any other staged entry must be gone.
        after.removeIf([](auto it) {
            return it.key().startsWith(u"game/update/.staging/1"_s)
                || it.key().startsWith(u"game/update/.staging/3"_s);
        });
        QCOMPARE(after, before);
        QVERIFY(m_window->prompts().boxes.isEmpty());
        // Nothing is downloaded before the list holds.
        if (spoil != u"swap a body"_s) {
            for (const QString& name : entries)
                QVERIFY(
                    requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + name.toLatin1()).isEmpty());
        }
    }

    void signedReleasesInstall_data()
    {
        QTest::addColumn<MinisignCli::Form>("form");
        QTest::newRow("prehashed, minisign's default") << MinisignCli::Form::Prehashed;
        QTest::newRow("legacy") << MinisignCli::Form::Legacy;
    }

    void signedReleasesInstall()
    {
        QFETCH(MinisignCli::Form, form);
        publish("2.0");
        // The legacy row replaces the script's signature with a legacy-form one from the same key.
        if (form == MinisignCli::Form::Legacy)
            m_signer.signFile(m_nginx->root() + u"/projects/kelvaro/SHA256SUMS"_s, form);
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater());

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        for (const QString& name : entries)
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt("2.0"));
        const qint64 signedAt = signedTime();
        QVERIFY(signedAt > 0);
        // After an install, the kept time is the served signature's timestamp followed by a
        // newline.
        QCOMPARE(m_window->game().read(u"game/update/.signed-list"_s), QByteArray::number(signedAt) + '\n');
    }

    // The release's downloads taking turns on a line that they share: the last waits with nothing of its
    // own for longer than the stall time while the line moves bytes, and the run completes.
    void downloadsSharingASlowLineComplete()
    {
        publish("2.0");
        HostileHttpServer hostile;
        const QString site = m_nginx->root() + u"/projects/kelvaro/"_s;
        // Every file is answered from the site copy on disk; nginx is never started here, and only
        // its root is used as a folder.
        for (const QString& file :
            entries + QStringList { u"info.ver"_s, u"SHA256SUMS"_s, u"SHA256SUMS.minisig"_s })
            hostile.answer("/projects/kelvaro/" + file.toLatin1(), lengthResponse(readFile(site + file)),
                HostileHttpServer::Then::Hold);
        const int lineBytesPerSecond = 100000;
        // All the answers share one line of 100,000 bytes per second.
        hostile.shareLink(lineBytesPerSecond);
        m_window->useFetcher(std::make_unique<CurlFetcher>(1000, 1024, 1000));
        // a.txt is 84,000 bytes, so two such bodies are 168,000 bytes, about 1.7 s on the line;
        // this assert keeps that above one second.
        QVERIFY(bytesOf(entries[0]).size() * 2 > lineBytesPerSecond);
        QVERIFY(openUpdater(hostile.address()));

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        for (const QString& name : entries)
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
    }

    // A signed release that adds a folder the game folder lacks has it made before the first install.
    void missingFolderIsMade()
    {
        publish("2.0");
        // Removes the data folder that init made, so the run has to create it.
        QVERIFY(QDir(m_window->game().game() + u"/data"_s).removeRecursively());
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater());

        QVERIFY(m_window->runDirect());

        const QStringList log = m_window->log();
        // The folder is made after "Updating......." and before "Completed".
        QCOMPARE(log.mid(log.size() - 3),
            QStringList({ u"Updating......."_s, u"Made folder data"_s, u"Completed"_s }));
        for (const QString& name : entries)
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt("2.0"));
    }

    // A list signed a day before the one this game folder accepted is an old release replayed: nothing
    // changes. A newer list installs.
    void replayedOldListIsRefused()
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The list's signed time is set to now, so the kept time is known exactly.
        publish("2.0", now);
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater());
        QVERIFY(m_window->runDirect());
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/update/.signed-list"_s), QByteArray::number(now) + '\n');

        // The day before's release, whole and truly signed, offered again.
        m_window->game().write(u"game/update/ver.txt"_s, verTxt10);
        for (const QString& name : entries)
            m_window->game().write(u"game/"_s + name, "old " + name.toLatin1());
        // A 1.5 list signed a day (86,400 s) before the accepted one.
        publish("1.5", now - 86400);
        m_window->renewPrompts();
        QVERIFY(openUpdater());
        const auto before = m_window->game().snapshot();
        QVERIFY(m_window->runDirect());
        // The message gives both times as ISO dates in UTC.
        const QString day = QDateTime::fromSecsSinceEpoch(now - 86400, Qt::UTC).toString(Qt::ISODate);
        const QString accepted = QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate);
        QCOMPARE(m_window->log().last(),
            u"Error. SHA256SUMS was signed at "_s + day
                + u", before the list this game folder accepted last ("_s + accepted
                + u"); nothing was installed."_s);
        // The whole snapshot is compared, staging included, because the refusal comes before any
        // download.
        QCOMPARE(m_window->game().snapshot(), before);

        // On the same window, a list signed 60 s after the accepted one installs and becomes the
        // kept time.
        publish("3.0", now + 60);
        QVERIFY(m_window->runDirect());
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt("3.0"));
        QCOMPARE(m_window->game().read(u"game/data/b.bin"_s), bytesOf(u"data/b.bin"_s));
        QCOMPARE(m_window->game().read(u"game/update/.signed-list"_s), QByteArray::number(now + 60) + '\n');
    }

    // A game folder that keeps no signed time cannot tell an older signed release from a newer one by
    // its time: it takes only a list whose info.ver names the installed version, and says so for any
    // other. One that keeps a time takes any list signed after it.
    void folderWithoutSignedTime_data()
    {
        QTest::addColumn<QByteArray>("infoVer");
        QTest::addColumn<bool>("keepsTime");
        // An empty refusal means the list is taken.
        QTest::addColumn<QString>("refusal"); // the log's last line; empty: the list is taken
        const QByteArray files = " a.txt data\\b.bin data\\c.bin\r\n";
        const QString unnamed
            = u"Error. info.ver does not name the installed version 1.0, and this game folder "
              "keeps no signed time (update/.signed-list) to tell an older release from a "
              "newer one; nothing was installed."_s;
        // The last line names the installed 1.0.
        QTest::newRow("a list naming the version") << "2.0" + files + "1.0\r\n" << false << QString();
        // An info.ver that is only a byte-order mark and "1.0" in its first line names the
        // installed version but offers nothing newer.
        QTest::newRow("after a byte-order mark, in its first line") << QByteArray("\xEF\xBB\xBF"
                                                                                  "1.0\r\n")
                                                                    << false << QString();
        QTest::newRow("an older list") << "0.9" + files + "0.8\r\n" << false << unnamed;
        // "1.0" appears only as a file path on the 2.0 line, which does not count as naming it.
        QTest::newRow("the version only as a path") << "2.0 1.0" + files + "0.9\r\n" << false << unnamed;
        // "1.0.1" begins with "1.0" but is another version.
        QTest::newRow("a version the installed one begins") << "1.0.1" + files + "0.9\r\n"
                                                            << false << unnamed;
        QTest::newRow("lines that end in LF alone, naming the version")
            << QByteArray("2.0 a.txt\n1.0\n") << false
            << u"Error. info.ver's lines end in LF alone; the server's file must end each line with CR LF"_s;
        // A kept time 60 s before the list's signing lets a list that never names 1.0 install.
        QTest::newRow("an unnamed version, with a signed time kept") << "2.0" + files + "0.9\r\n"
                                                                     << true << QString();
    }

    void folderWithoutSignedTime()
    {
        QFETCH(QByteArray, infoVer);
        QFETCH(bool, keepsTime);
        QFETCH(QString, refusal);
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        writeFileAt(site + u"/info.ver"_s, infoVer);
        for (const QString& name : entries)
            writeFileAt(site + u'/' + name, bytesOf(name));
        // signSite rather than publish, so the row's own info.ver is what gets signed.
        signSite();
        const qint64 signedAt = signedTime();
        if (keepsTime)
            m_window->game().write(u"game/update/.signed-list"_s, QByteArray::number(signedAt - 60) + '\n');
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater());
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->runDirect());

        const QStringList log = m_window->log();
        if (refusal.isEmpty()) {
            QCOMPARE(log.last(), u"Completed"_s);
            // Only the "2.0" lists carry files to install; the byte-order-mark row completes with
            // nothing to fetch.
            if (infoVer.startsWith("2.0"))
                QCOMPARE(m_window->game().read(u"game/data/c.bin"_s), bytesOf(u"data/c.bin"_s));
            // Taking the list replaces or creates the kept time with the list's own.
            QCOMPARE(
                m_window->game().read(u"game/update/.signed-list"_s), QByteArray::number(signedAt) + '\n');
        } else {
            QVERIFY2(log.last().startsWith(refusal), qPrintable(log.join(u'\n')));
            QCOMPARE(m_window->game().snapshot(), before);
            // A refused list means none of the entries is ever requested.
            for (const QString& name : entries)
                QVERIFY(
                    requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + name.toLatin1()).isEmpty());
        }
    }

    // A download cut off and continued is hashed over the whole file: a staged part spoiled on the disk
    // between the runs is found, and the file is fetched whole again.
    void continuedDownloadIsHashedWhole_data()
    {
        QTest::addColumn<bool>("spoilPart");
        QTest::newRow("the part as it was") << false;
        QTest::newRow("the part spoiled between the runs") << true;
    }

    void continuedDownloadIsHashedWhole()
    {
        QFETCH(bool, spoilPart);
        // "data/big.bin" plus the suffix is 35 bytes, times 150,000 is 5,250,000 bytes.
        const QByteArray big = bytesOf(u"data/big.bin"_s, 150000);
        writeFileAt(m_nginx->root() + u"/projects/kelvaro/data/big.bin"_s, big);
        writeFileAt(m_nginx->root() + u"/projects/kelvaro/info.ver"_s, "2.0 data\\big.bin\r\n1.0\r\n");
        signSite();
        // nginx's limit_rate of 1m slows the data folder to 1 MB/s, so the run can be stopped
        // partway.
        QVERIFY(m_nginx->start("location /projects/kelvaro/data/ { limit_rate 1m; }"));
        QVERIFY(openUpdater());
        const QString part = m_window->game().staging() + u"/1/big.bin"_s;
        // The first run is stopped once the staged part reaches 1 << 20 = 1,048,576 bytes, well
        // short of the whole file.
        QVERIFY(quitOnceStaged(m_window->form(), m_window->ui(), part, 1 << 20));
        if (spoilPart) {
            QFile staged(part);
            QVERIFY(staged.open(QIODevice::ReadWrite));
            // Seven bytes are overwritten at offset 1000, inside the part, leaving its size
            // unchanged, so the next run still continues from its end.
            QVERIFY(staged.seek(1000));
            QVERIFY(staged.write("spoiled") == 7);
        }

        m_window->renewPrompts();
        QVERIFY(openUpdater());
        QVERIFY(m_window->runDirect());
        // In both rows the second run asked only for the rest of the file.
        QVERIFY(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/data/big.bin")
                    .last()
                    .range.startsWith("bytes="));
        if (!spoilPart) {
            QCOMPARE(m_window->log().last(), u"Completed"_s);
            QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), big);
            return;
        }
        QCOMPARE(m_window->log().last(),
            u"Error. Download of data\\big.bin failed (its SHA-256 does not match the signed list); nothing was installed."_s);
        // The spoiled part is deleted, so the next run cannot continue it.
        QVERIFY(!QFileInfo::exists(part));
        QVERIFY(m_window->runDirect());
        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QVERIFY(
            requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/data/big.bin").last().range.isEmpty());
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), big);
    }

    // A part of the file as it was before the server's copy changed (same size, new ETag) is not joined to
    // the new file's rest, whatever the server makes of If-Range: the same click fetches it whole.
    void partOfAnotherVersionIsDropped_data()
    {
        QTest::addColumn<QByteArray>("answer"); // to the request for the rest of data/b.bin
        QTest::addColumn<QString>("notContinued"); // why the part was dropped; empty: it was not

        const QByteArray fresh = bytesOf(u"data/b.bin"_s);
        // fresh is 99,000 bytes, so the 206 row claims bytes 400-98999/99000 with a Content-Length
        // of 98,600.
        const QByteArray size = QByteArray::number(fresh.size());
        QTest::newRow("a 206 of the new file, If-Range ignored")
            << responseHead("HTTP/1.1 206 Partial Content",
                   { "ETag: \"v2\"",
                       "Content-Range: bytes 400-" + QByteArray::number(fresh.size() - 1) + '/' + size,
                       "Content-Length: " + QByteArray::number(fresh.size() - 400) })
                + fresh.mid(400)
            << u"status 206 for another version of the file than the part's"_s;
        QTest::newRow("a 416 to every range")
            << responseHead("HTTP/1.1 416 Range Not Satisfiable", { "Content-Length: 0" }) << u"status 416"_s;
        // A whole file answered with 200 is no continuation, so no "did not continue" line is
        // expected.
        QTest::newRow("a 200 with the whole new file")
            << responseHead("HTTP/1.1 200 OK", { "ETag: \"v2\"", "Content-Length: " + size }) + fresh
            << QString();
    }

    void partOfAnotherVersionIsDropped()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, notContinued);
        publish("2.0");
        const QByteArray fresh = bytesOf(u"data/b.bin"_s);
        // "signed" and "former" are both six letters, so the older body has the same size but
        // different bytes.
        const QByteArray former = QByteArray(fresh).replace("signed", "former");
        QCOMPARE(former.size(), fresh.size());
        HostileHttpServer hostile;
        const QString site = m_nginx->root() + u"/projects/kelvaro/"_s;
        for (const QString& file :
            entries + QStringList { u"info.ver"_s, u"SHA256SUMS"_s, u"SHA256SUMS.minisig"_s })
            hostile.answer("/projects/kelvaro/" + file.toLatin1(), lengthResponse(readFile(site + file)),
                HostileHttpServer::Then::Hold);
        const QByteArray path = "/projects/kelvaro/data/b.bin";
        // The first answer for b.bin declares the full length and then sends only 400 bytes of the
        // older version, under ETag v1.
        hostile.answer(path,
            responseHead(
                "HTTP/1.1 200 OK", { "ETag: \"v1\"", "Content-Length: " + QByteArray::number(former.size()) })
                + former.left(400));
        QVERIFY(openUpdater(hostile.address()));
        QVERIFY(m_window->runDirect());
        QVERIFY(m_window->log().last().startsWith(u"Error. Download of data\\b.bin failed"_s));
        // The cut-off part stays staged under folder 2, which is where the second entry stages.
        QCOMPARE(m_window->game().read(u"game/update/.staging/2/b.bin"_s), former.left(400));

        // The row's answer goes to range requests, and plain requests get the whole v2 file.
        hostile.answerRange(path, answer);
        hostile.answer(path,
            responseHead(
                "HTTP/1.1 200 OK", { "ETag: \"v2\"", "Content-Length: " + QByteArray::number(fresh.size()) })
                + fresh);
        QVERIFY(m_window->runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/b.bin"_s), fresh);
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt("2.0"));
        // Only the dropped part's line says "did not continue"; it must name the row's reason, or
        // be absent.
        const QStringList dropped = log.filter(u"did not continue"_s);
        if (notContinued.isEmpty())
            QVERIFY2(dropped.isEmpty(), qPrintable(log.join(u'\n')));
        else
            QCOMPARE(dropped,
                QStringList(
                    u"data\\b.bin: the server did not continue the part staged earlier (%1); the whole "
                    "file is downloaded."_s.arg(notContinued)));
    }

    // A server that answers badly is refused by a signed build as by an unsigned one, before the signature
    // is looked at: nothing installed, the log names why.
    void sloppyAnswersAreRefused_data()
    {
        QTest::addColumn<QString>("spoiled"); // the file answered badly
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("line"); // the end of the log
        const QString nothing = u"; nothing was installed."_s;
        const QString infoFailed = u"Error. Fetching info.ver failed ("_s;
        // Each bad answer is tried on info.ver and on a release file; the sign-in page row is for
        // info.ver alone.
        for (const QString& file : { u"info.ver"_s, u"data/b.bin"_s }) {
            const QString head
                = file == u"info.ver"_s ? infoFailed : u"Error. Download of data\\b.bin failed ("_s;
            // A failed info.ver ends with ")." and no "nothing was installed"; a failed download
            // adds it.
            const QString tail = file == u"info.ver"_s ? u")."_s : u")"_s + nothing;
            const QByteArray name = file.toLatin1();
            QTest::newRow(name + ", gzip unasked")
                << file << u"gzip"_s
                << head + u"the server sent it gzip-encoded, which was not asked for"_s + tail;
            QTest::newRow(name + ", more body than its length")
                << file << u"excess"_s << head + u"more body than its length"_s;
            QTest::newRow(name + ", 503")
                << file << u"busy"_s
                << head + u"status 503, the server is busy, it asks to try again in 120 s"_s + tail;
        }
        QTest::newRow("info.ver, a sign-in page") << u"info.ver"_s << u"portal"_s
                                                  << infoFailed
                + u"the answer is a web page, not the update description: does this network ask you to sign in first?)."_s;
    }

    void sloppyAnswersAreRefused()
    {
        QFETCH(QString, spoiled);
        QFETCH(QString, how);
        QFETCH(QString, line);
        publish("2.0");
        HostileHttpServer hostile;
        const QString site = m_nginx->root() + u"/projects/kelvaro/"_s;
        for (const QString& file :
            entries + QStringList { u"info.ver"_s, u"SHA256SUMS"_s, u"SHA256SUMS.minisig"_s }) {
            const QByteArray bytes = readFile(site + file);
            const QByteArray length = "Content-Length: " + QByteArray::number(bytes.size());
            // Every file but the spoiled one gets a correct answer with its exact Content-Length.
            QByteArray answer = lengthResponse(bytes);
            // The gzip header is sent over a body that is not compressed.
            if (file == spoiled && how == u"gzip"_s)
                answer = responseHead("HTTP/1.1 200 OK", { "Content-Encoding: gzip", length }) + bytes;
            else if (file == spoiled && how == u"excess"_s)
                answer = lengthResponse(bytes) + "and more";
            else if (file == spoiled && how == u"busy"_s)
                answer = responseHead(
                    "HTTP/1.1 503 Service Unavailable", { "Retry-After: 120", "Content-Length: 0" });
            else if (file == spoiled && how == u"portal"_s)
                answer = lengthResponse("<html><body>Sign in first</body></html>");
            hostile.answer("/projects/kelvaro/" + file.toLatin1(), answer, HostileHttpServer::Then::Hold);
        }
        QVERIFY(openUpdater(hostile.address()));
        const auto before = m_window->game().snapshot();

        QVERIFY(m_window->runDirect());

        const QStringList log = m_window->log();
        QVERIFY2(log.last().startsWith(line), qPrintable(log.join(u'\n')));
        auto after = m_window->game().snapshot();
        // Staging is ignored in full, since a failed download may leave a part behind.
        after.removeIf([](auto it) { return it.key().startsWith(u"game/update/.staging"_s); });
        QCOMPARE(after, before);
        QVERIFY(m_window->prompts().boxes.isEmpty());
    }

    // A build without a key asks for no list and installs as it always did, whatever list lies there.
    void unsignedBuildUpdatesAsBefore()
    {
        publish("2.0");
        // The list is junk after signing; an unsigned build must never read it.
        writeFileAt(m_nginx->root() + u"/projects/kelvaro/SHA256SUMS"_s, "spoiled\n");
        QVERIFY(m_nginx->start());
        // Cleared before openUpdater, so signingFor gets an empty key.
        m_key.clear();
        QVERIFY(openUpdater());

        QVERIFY(m_window->runDirect());

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/c.bin"_s), bytesOf(u"data/c.bin"_s));
        // Not even a request for the list was made.
        QVERIFY(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/SHA256SUMS").isEmpty());
        QVERIFY(!QFileInfo::exists(m_window->game().app() + u"/.signed-list"_s));
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, which the "drop an entry" and "alter" rows
        // would then spoil as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The release as the maker publishes it: info.ver, the files, then the project's signing script.
    void publish(const QByteArray& version, qint64 signedAt = 0)
    {
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        // Every release lists the same three files above a 1.0 line, so the installed 1.0 is
        // always named.
        writeFileAt(site + u"/info.ver"_s, version + " a.txt data\\b.bin data\\c.bin\r\n1.0\r\n");
        for (const QString& name : entries)
            writeFileAt(site + u'/' + name, bytesOf(name));
        signSite();
        // A non-zero signedAt re-signs the list with that time, replacing the script's signature;
        // 0 keeps the script's.
        if (signedAt > 0) {
            m_signer.signFile(site + u"/SHA256SUMS"_s, MinisignCli::Form::Prehashed,
                MinisignCli::defaultTrustedComment(signedAt, u"SHA256SUMS"_s));
        }
    }

    void signSite()
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        // The script gets the site folder and this test's secret key file.
        script.start(qEnvironmentVariable("SIGN_UPDATE_SCRIPT"),
            { m_nginx->root() + u"/projects/kelvaro"_s, m_signer.secretKeyFile() });
        // A failure or a 30 s timeout aborts the whole test binary.
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            qFatal("sign-update.sh failed: %s", script.readAll().constData());
    }

    qint64 signedTime() const
    {
        const Minisign::SignatureParse parse
            = Minisign::parseSignature(readFile(m_nginx->root() + u"/projects/kelvaro/SHA256SUMS.minisig"_s));
        // Returns 0 when the signature does not parse or its trusted comment has no timestamp;
        // callers check it is positive where that matters.
        return parse.ok() ? Minisign::timestamp(parse.signature->trustedComment).value_or(0) : 0;
    }

    // A build with the tests' key, its servers nginx or host.
    bool openUpdater(const QString& host = {})
    {
        // An empty host means nginx; signingFor builds the signing setup from m_crypto and the
        // current key.
        return m_window->open(
            host.isEmpty() ? m_nginx->address() : host, { .signing = signingFor(&m_crypto, m_key) });
    }

    // One key pair for the whole test case, shared by every row.
    MinisignCli m_signer;
    QByteArray m_key;
    const SodiumCrypto m_crypto;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<UpdaterWindow> m_window;
};

// A full application main, since the updater's form widgets run inside the test process.
QTEST_MAIN(TestSignedUpdate)
#include "tst_signedupdate.moc"
