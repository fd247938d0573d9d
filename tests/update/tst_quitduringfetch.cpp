/*
 * Drives the built updater as a separate process in an X session, clicking its window by
 * coordinates. It checks what a Quit or a kill during a download or an apply leaves in the game
 * folder, and what the server was asked for. initTestCase reads the two program paths and the
 * primary host from the environment, and skips every test when the X session cannot start. Each
 * test serves files from HostileHttpServer or nginx and starts the program with
 * programEnvironment.
 */
#include "support/ByteFiles.h"
#include "support/GameFolder.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

// The built updater in a real X session (Xvfb), driven from outside as a player would: UPDATE!, then Quit
// while a server trickles one byte every 20 ms into a download. Its connection is the system's, with
// http_proxy pointing at the test's server, which stands in for the update server the build names.
class TestQuitDuringFetch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("UPDATE_PROGRAM");
        m_slowApplyProgram = qEnvironmentVariable("UPDATE_SLOWAPPLY_PROGRAM");
        m_primaryHost = qEnvironmentVariable("UPDATE_PRIMARY_HOST").toLatin1();
        QVERIFY2(!m_program.isEmpty() && !m_slowApplyProgram.isEmpty() && !m_primaryHost.isEmpty(),
            "UPDATE_PROGRAM, UPDATE_SLOWAPPLY_PROGRAM and UPDATE_PRIMARY_HOST unset");
        // start returns an empty string on success and otherwise the reason, which becomes the
        // skip message.
        if (const QString why = m_x.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void quitClickedDuringATrickle()
    {
        GameFolder game;
        game.write(u"game/a.txt"_s, "old a");
        game.write(u"game/slow.bin"_s, "old slow");
        const QString updater = game.app() + u"/update"_s;
        QVERIFY(QFile::copy(m_program, updater));
        // The servers log absolute URLs with the build's host, because the requests reach them
        // through the proxy setting.
        const QByteArray base = "http://" + m_primaryHost + "/projects/kelvaro/";
        HostileHttpServer server;
        // a.txt is answered at once, so the only download still open at Quit is slow.bin's.
        server.answer(base + "info.ver", lengthResponse("2.0 a.txt slow.bin\r\n1.0\r\n"));
        server.answer(base + "a.txt", lengthResponse("new a"));
        // The announced million bytes are never all sent, so this download stays unfinished for
        // the whole test.
        server.answer(base + "slow.bin",
            { responseHead("HTTP/1.1 200 OK", { "Content-Length: 1000000" }), HostileHttpServer::Then::Drip,
                "s", 20 });
        const auto before = game.snapshot();

        QProcess program;
        program.setProcessEnvironment(programEnvironment(u"http://"_s + server.address()));
        program.start(updater, {});
        QVERIFY(program.waitForStarted(5000));
        const QString window = m_x.window(u"Ostrevan Update"_s);
        QVERIFY2(!window.isEmpty(), "no updater window");

        // UPDATE! and Quit, at the centres of their places in the window.
        m_x.click(window, 408, 36);
        const QString staged = game.app() + u"/.staging/2/slow.bin"_s;
        // Five staged bytes show that the part is being written before Quit, so Quit hits a fetch
        // in progress.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(staged).size() >= 5, 10000);
        QVERIFY(program.state() == QProcess::Running);
        m_x.click(window, 456, 240);
        QElapsedTimer sinceQuit;
        sinceQuit.start();

        // One second is the limit for Quit. A process still alive is killed so it does not outlive
        // the test, and the check below still fails.
        const bool ended = program.waitForFinished(1000);
        const qint64 endedAfter = sinceQuit.elapsed();
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        QVERIFY2(ended, "still running a second after Quit");
        QVERIFY2(endedAfter < 1000, QByteArray::number(endedAfter));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // slow.bin carries no ETag, so its part cannot be continued, and Quit leaves no staging
        // folder behind.
        QCOMPARE(game.snapshot(), before);
        QVERIFY(!QFileInfo::exists(game.app() + u"/.staging"_s));
        // Without a key the updater asks for the release's list of patches beside info.ver: the server has
        // none.
        QList<QByteArray> requests = server.requests();
        // Sorting makes the comparison independent of the order in which the requests arrived.
        std::sort(requests.begin(), requests.end());
        QCOMPARE(requests,
            QList<QByteArray>(
                { base + "PATCHES.SHA256SUMS", base + "a.txt", base + "info.ver", base + "slow.bin" }));
    }

    // Killed while nginx sends a file slowly, started again: the second start asks nginx only for the rest
    // and installs the file whole.
    void killedThenStartedAgain()
    {
        GameFolder game;
        game.write(u"game/data/big.bin"_s, "old big");
        const QString updater = game.app() + u"/update"_s;
        QVERIFY(QFile::copy(m_program, updater));
        NginxServer nginx;
        // There are 6 MiB of patterned bytes, sent by nginx at 2 MiB a second, so the download
        // takes about three seconds and a kill at 2 MiB lands mid-file.
        QByteArray file(6 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < file.size(); ++i)
            file[i] = char(i * 13 + i / 4093);
        writeFileAt(nginx.root() + u"/projects/kelvaro/info.ver"_s, "2.0 data\\big.bin\r\n1.0\r\n");
        writeFileAt(nginx.root() + u"/projects/kelvaro/data/big.bin"_s, file);
        QVERIFY(nginx.start("location /projects/kelvaro/data/ { limit_rate 2m; }"));
        // Parts are staged under their entry's place in info.ver. big.bin is the first entry here,
        // while slow.bin above was the second.
        const QString staged = game.app() + u"/.staging/1/big.bin"_s;

        for (const bool first : { true, false }) {
            QProcess program;
            program.setProcessEnvironment(programEnvironment(u"http://"_s + nginx.address()));
            program.start(updater, {});
            QVERIFY(program.waitForStarted(5000));
            const QString window = m_x.window(u"Ostrevan Update"_s);
            QVERIFY2(!window.isEmpty(), "no updater window");
            m_x.click(window, 408, 36);
            if (first) {
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(staged).size() >= (2 << 20), 20000);
                program.kill();
                QVERIFY(program.waitForFinished(5000));
                continue;
            }
            QTRY_COMPARE_WITH_TIMEOUT(game.read(u"game/update/ver.txt"_s),
                QByteArray("Please do not remove this line......\r\n2.0\r\n"), 30000);
            QCOMPARE(game.read(u"game/data/big.bin"_s), file);
            m_x.click(window, 456, 240);
            QVERIFY(program.waitForFinished(5000));
        }
        // The second start's request for the file was answered with the rest alone.
        const QByteArray target = "http://" + m_primaryHost + "/projects/kelvaro/data/big.bin";
        QTRY_COMPARE(requestsFor(nginx.accessRecords(), target).size(), 2);
        const AccessRecord second = requestsFor(nginx.accessRecords(), target).last();
        QCOMPARE(second.status, 206);
        QVERIFY(second.range.startsWith("bytes="));
        // Range holds "bytes=N-": mid(6) drops "bytes=" and chopped(1) drops "-", leaving N. For N
        // = 2097152, nginx must have sent 6291456 − 2097152 = 4194304 bytes.
        QCOMPARE(second.bodyBytesSent, file.size() - second.range.mid(6).chopped(1).toLongLong());
        // N is at least the 2 MiB staged before the kill, so the rest is at most the size less 2
        // MiB.
        QVERIFY(second.bodyBytesSent <= file.size() - (2 << 20));
        QVERIFY(!QFileInfo::exists(game.app() + u"/.staging"_s));
    }

    // Killed while it applies a patch (a test build whose applies are slowed), started again as the shipped
    // program: nothing was installed by the first start, and the second continues the patch, applies it
    // anew and installs it.
    void killedDuringAnApply()
    {
        GameFolder game;
        // The old file is 1 MiB. The new one is 64 KiB of seeded random bytes placed before it,
        // and zstd builds the patch from the old file with a 2 MiB window (--long=21).
        QByteArray old(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < old.size(); ++i)
            old[i] = char((i * 7919) >> 5 ^ i / 4099);
        // What it inserts does not compress: the patch is 16 slices of the slowed apply.
        QByteArray inserted(64 << 10, Qt::Uninitialized);
        // Seed 7 keeps the block the same on every run. fillRange takes a count of 32-bit words,
        // which is a quarter of the byte size.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(inserted.data()), inserted.size() / 4);
        const QByteArray next = inserted + old;
        game.write(u"game/data/big.bin"_s, old);
        // A second copy outside the game folder serves as zstd's reference, so the file the
        // updater reads is not touched.
        game.write(u"old-big.bin"_s, old);
        const QString updater = game.app() + u"/update"_s;
        NginxServer nginx;
        const QString site = nginx.root() + u"/projects/kelvaro"_s;
        writeFileAt(site + u"/info.ver"_s, "2.0 data\\big.bin\r\n1.0\r\n");
        writeFileAt(site + u"/data/big.bin"_s, next);
        // The patch's name carries the SHA-256 of the old file.
        const QByteArray patchName = "data/big.bin.from-" + sha256Hex(old) + ".zst";
        QProcess zstd;
        zstd.start(u"zstd"_s,
            { u"-q"_s, u"--long=21"_s, u"--patch-from="_s + game.root() + u"/old-big.bin"_s,
                site + u"/data/big.bin"_s, u"-o"_s, site + u'/' + QString::fromLatin1(patchName) });
        QVERIFY(zstd.waitForFinished(30000) && zstd.exitCode() == 0);
        writeFileAt(site + u"/PATCHES.SHA256SUMS"_s,
            sha256Hex(readBytesAt(QFile::encodeName(site) + '/' + patchName)) + "  " + patchName + '\n');
        QVERIFY(nginx.start());
        // The kill waits for this file, which shows the slowed program has reached its apply.
        const QString applied = game.app() + u"/.staging/101/.applied"_s;

        for (const bool first : { true, false }) {
            QFile::remove(updater);
            QVERIFY(QFile::copy(first ? m_slowApplyProgram : m_program, updater));
            QProcess program;
            program.setProcessEnvironment(programEnvironment(u"http://"_s + nginx.address()));
            program.start(updater, {});
            QVERIFY(program.waitForStarted(5000));
            const QString window = m_x.window(u"Ostrevan Update"_s);
            QVERIFY2(!window.isEmpty(), "no updater window");
            m_x.click(window, 408, 36);
            if (first) {
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(applied), 20000);
                program.kill();
                QVERIFY(program.waitForFinished(5000));
                QCOMPARE(game.read(u"game/data/big.bin"_s), old);
                // After the kill mid-apply, neither the installed file nor a staged whole big.bin
                // exists.
                QVERIFY(!QFileInfo::exists(game.app() + u"/.staging/1/big.bin"_s));
                continue;
            }
            QTRY_COMPARE_WITH_TIMEOUT(game.read(u"game/update/ver.txt"_s),
                QByteArray("Please do not remove this line......\r\n2.0\r\n"), 30000);
            QCOMPARE(game.read(u"game/data/big.bin"_s), next);
            m_x.click(window, 456, 240);
            QVERIFY(program.waitForFinished(5000));
        }
        const QByteArray target = "http://" + m_primaryHost + "/projects/kelvaro/" + patchName;
        QTRY_COMPARE(requestsFor(nginx.accessRecords(), target).size(), 2);
        // The patch is requested twice, the second time as a range answered with 206, while the
        // whole big.bin is never requested.
        QCOMPARE(requestsFor(nginx.accessRecords(), target).last().status, 206);
        QVERIFY(
            requestsFor(nginx.accessRecords(), "http://" + m_primaryHost + "/projects/kelvaro/data/big.bin")
                .isEmpty());
        QVERIFY(!QFileInfo::exists(game.app() + u"/.staging"_s));
    }

private:
    QProcessEnvironment programEnvironment(const QString& httpProxy) const
    {
        // The other proxy variables are removed so that only http_proxy routes the program.
        // QT_QPA_PLATFORM is removed so the program opens on the X display given in DISPLAY.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
            { u"no_proxy"_s, u"NO_PROXY"_s, u"HTTP_PROXY"_s, u"all_proxy"_s, u"QT_QPA_PLATFORM"_s })
            env.remove(name);
        env.insert(u"DISPLAY"_s, m_x.display());
        env.insert(u"http_proxy"_s, httpProxy);
        return env;
    }

    QString m_program;
    QString m_slowApplyProgram;
    QByteArray m_primaryHost;
    XSession m_x;
};

QTEST_GUILESS_MAIN(TestQuitDuringFetch)
#include "tst_quitduringfetch.moc"
