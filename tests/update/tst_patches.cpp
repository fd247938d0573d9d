#include "core/Crypto.h"
#include "core/PatchApplier.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/SodiumCrypto.h"
#include "platform/ZstdPatchApplier.h"
#include "shared/FuseImage.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/MinisignCli.h"
#include "support/TestServers.h"
#include "support/TmpfsMount.h"
#include "support/UpdaterWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
const QString infoVer = u"2.0 data\\big.bin a.txt data\\new.bin\r\n1.0\r\n"_s;

QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A release as games make them: a little inserted at the front of a pack, a few pieces rewritten.
QByteArray nextRelease(const QByteArray& old, int inserted, quint32 seed)
{
    QByteArray next = noise(inserted, seed) + old;
    for (int piece = 0; piece < 8; ++piece)
        next.replace(inserted + piece * (old.size() / 8), 1024, noise(1024, seed + 1 + piece));
    return next;
}

// The real hashes and applies, with the installed pack's hash reported only once the patch has got as far
// as the test says: the order a pack of a gigabyte gives, which hashes for a second while its patch goes
// ahead.
class LateInstalledHash : public Crypto, public PatchApplier {
public:
    // Told: when the test calls releaseNow().
    enum class Until { OutputHashed, Applied, Told };

    LateInstalledHash(const Crypto& crypto, PatchApplier& patches, QByteArray installed, Until until)
        : m_crypto(crypto)
        , m_patches(patches)
        , m_installed(std::move(installed))
        , m_until(until)
    {
    }

    std::unique_ptr<Sha256> sha256() const override { return m_crypto.sha256(); }
    QByteArray blake2b512(QByteArrayView message) const override { return m_crypto.blake2b512(message); }
    bool verifyEd25519(
        QByteArrayView signature, QByteArrayView message, QByteArrayView publicKey) const override
    {
        return m_crypto.verifyEd25519(signature, message, publicKey);
    }
    std::unique_ptr<GrowingFileHash> hashGrowingFile(const QByteArray& path) const override
    {
        return std::make_unique<Hash>(m_crypto.hashGrowingFile(path), path, *this);
    }

    std::unique_ptr<PatchJob> apply(const QByteArray& old, const QByteArray& patch, const QByteArray& output,
        qint64 contentSize, Progress progress, Done done) override
    {
        return m_patches.apply(
            old, patch, output, contentSize, std::move(progress), [this, done](const Result& result) {
                done(result);
                if (m_until == Until::Applied)
                    release();
            });
    }

    // The installed pack was hashed before anything else happened.
    bool reportedLate() const { return m_reportedLate; }
    void releaseNow() const { release(); }

private:
    class Hash : public GrowingFileHash {
    public:
        Hash(std::unique_ptr<GrowingFileHash> real, QByteArray path, const LateInstalledHash& owner)
            : m_real(std::move(real))
            , m_path(std::move(path))
            , m_owner(owner)
        {
        }
        ~Hash() override
        {
            if (m_owner.m_held == this)
                m_owner.m_held = nullptr;
        }
        void written(qint64 size) override { m_real->written(size); }
        QByteArray finish(qint64 size) override
        {
            QByteArray digest = m_real->finish(size);
            if (m_owner.m_until == Until::OutputHashed && m_path.endsWith("/.applied"))
                m_owner.release();
            return digest;
        }
        void whenHashed(qint64 size, std::function<void()> ready) override
        {
            if (m_path != m_owner.m_installed || m_owner.m_released) {
                m_real->whenHashed(size, std::move(ready));
                return;
            }
            m_size = size;
            m_ready = std::move(ready);
            m_owner.m_held = this;
        }
        void release() { m_real->whenHashed(m_size, std::move(m_ready)); }

    private:
        std::unique_ptr<GrowingFileHash> m_real;
        QByteArray m_path;
        const LateInstalledHash& m_owner;
        qint64 m_size = 0;
        std::function<void()> m_ready;
    };

    void release() const
    {
        m_released = true;
        if (m_held) {
            std::exchange(m_held, nullptr)->release();
            m_reportedLate = true;
        }
    }

    const Crypto& m_crypto;
    PatchApplier& m_patches;
    const QByteArray m_installed;
    const Until m_until;
    mutable Hash* m_held = nullptr;
    mutable bool m_released = false;
    mutable bool m_reportedLate = false;
};

}

// Installed files brought up to date by patches the project's script makes with the real zstd, served by
// nginx, in builds with and without the maker's key, and every way a patch can be wrong: each falls back
// to the whole file in the same run, and nothing unchecked is installed.
class TestPatches : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy" })
            qunsetenv(name);
        QVERIFY(!qEnvironmentVariable("SIGN_UPDATE_SCRIPT").isEmpty());
        QVERIFY(!qEnvironmentVariable("MAKE_PATCHES_SCRIPT").isEmpty());
        m_oldBig = noise(256 << 10, 1);
        m_newBig = nextRelease(m_oldBig, 4096, 100);
    }

    void init()
    {
        m_window.reset(new UpdaterWindow(verTxt10));
        m_nginx.reset(new NginxServer);
        m_old.reset(new QTemporaryDir);
    }

    void cleanup()
    {
        m_window.reset();
        m_nginx.reset();
    }

    void patchedInstall_data()
    {
        QTest::addColumn<bool>("signedBuild");
        QTest::newRow("signed") << true;
        QTest::newRow("without a key") << false;
    }

    // The pack comes as its patch; a file too small for one and a file not installed come whole.
    void patchedInstall()
    {
        QFETCH(bool, signedBuild);
        publish(signedBuild);
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(signedBuild));

        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), QByteArray("a.txt of 2.0\n"));
        QCOMPARE(m_window->game().read(u"game/data/new.bin"_s), QByteArray("new in 2.0\n"));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        const QString patched = u"data\\big.bin: a %1 patch instead of 260.0 KiB"_s.arg(shownPatchSize());
        QVERIFY2(log.contains(patched), qPrintable(log.join(u'\n')));
        // The log keeps its lines: one "Downloading" per entry, and one line more for the patch; nothing is
        // said of the entries the release has no patch for.
        QCOMPARE(log.filter(u"Downloading file"_s).size(), 3);
        QCOMPARE(log.filter(u"a.txt:"_s), QStringList());
        const QList<AccessRecord> records = m_nginx->accessRecords();
        QVERIFY(requestsFor(records, "/projects/kelvaro/data/big.bin").isEmpty());
        QCOMPARE(requestsFor(records, "/projects/kelvaro/" + patchName()).size(), 1);
        // No patch is asked for that the release does not list: none for a.txt, none for a file not
        // installed. Without a key the list of patches is asked for once.
        QCOMPARE(patchRequests(records), 1);
        QCOMPARE(requestsFor(records, "/projects/kelvaro/PATCHES.SHA256SUMS").size(), signedBuild ? 0 : 1);
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    void patchAmongManyEntries_data()
    {
        QTest::addColumn<bool>("patchFits");
        QTest::addColumn<QString>("line");
        QTest::newRow("the copy the patch is from") << true << u"data\\big.bin: a "_s;
        QTest::newRow("a modded copy, its patch's checked output dropped")
            << false
            << u"data\\big.bin: the installed copy is not one the release has a patch from; the whole file "
               u"is "
               u"downloaded."_s;
    }

    // With more entries than the first patch's staging number: the only patch goes ahead and waits for the
    // installed pack's hash until the other entries are staged; the patch, taken or dropped, and their
    // copies keep apart.
    void patchAmongManyEntries()
    {
        QFETCH(bool, patchFits);
        QFETCH(QString, line);
        publish(false);
        if (!patchFits) {
            QByteArray modded = m_oldBig;
            modded[1000] = char(modded[1000] ^ 1);
            m_window->game().write(u"game/data/big.bin"_s, modded);
        }
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        QByteArray info = "2.0 data\\big.bin";
        for (int i = 1; i <= 130; ++i) {
            const QString name = u"more/f%1.txt"_s.arg(i);
            info += ' ' + name.toLatin1();
            writeFileAt(site + u'/' + name, name.toLatin1());
        }
        writeFileAt(site + u"/info.ver"_s, info + "\r\n1.0\r\n");
        signSite();
        QVERIFY(m_nginx->start());
        LateInstalledHash late(m_crypto, m_patches,
            QFile::encodeName(m_window->game().game() + u"/data/big.bin"_s), LateInstalledHash::Until::Told);
        // The window's run holds hashes of late's: it goes first, whichever way the test ends.
        const auto closeWindow = qScopeGuard([this] { m_window->close(); });
        QVERIFY(m_window->open(m_nginx->address(),
            { .signing = signingFor(&late, m_signer.publicKeyLine()), .patches = &late }));
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QFileInfo::exists(m_window->game().staging() + u"/131/f130.txt"_s))
                late.releaseNow();
        });
        watch.start(5);

        QVERIFY(runDirect());

        QVERIFY(late.reportedLate());
        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        const QStringList aboutBig = log.filter(u"data\\big.bin:"_s);
        QCOMPARE(aboutBig.size(), 1);
        QVERIFY2(aboutBig.first().startsWith(line), qPrintable(log.join(u'\n')));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        for (int i = 1; i <= 130; ++i) {
            const QString name = u"more/f%1.txt"_s.arg(i);
            QCOMPARE(m_window->game().read(u"game/"_s + name), name.toLatin1());
        }
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    void fallsBackToTheWholeFile_data()
    {
        QTest::addColumn<bool>("signedBuild");
        QTest::addColumn<QString>("spoil");
        QTest::addColumn<QString>("line");
        const QString whole = u"; the whole file is downloaded."_s;
        const QString notOurs
            = u"data\\big.bin: the installed copy is not one the release has a patch from"_s + whole;
        QTest::newRow("signed, a modded installed file") << true << u"mod"_s << notOurs;
        QTest::newRow("without a key, a modded installed file") << false << u"mod"_s << notOurs;
        QTest::newRow("signed, a damaged patch")
            << true << u"damage"_s
            << u"data\\big.bin: the patch's SHA-256 does not match the signed list"_s + whole;
        QTest::newRow("without a key, a damaged patch")
            << false << u"damage"_s << u"data\\big.bin: the patch does not apply ("_s;
        QTest::newRow("signed, the patch of another release") << true << u"other release"_s << notOurs;
        // Made from the installed bytes, and signed with the release: only the entry's own line tells.
        QTest::newRow("signed, a stale patch from this copy to another release")
            << true << u"stale"_s
            << u"data\\big.bin: what the patch made does not match the signed list"_s + whole;
        QTest::newRow("without a key, another release's patch under this copy's name")
            << false << u"other release"_s << u"data\\big.bin: the patch does not apply ("_s;
        QTest::newRow("without a key, a web page for the patch")
            << false << u"page"_s
            << u"data\\big.bin: the patch is not taken (it is not a zstd patch)"_s + whole;
        QTest::newRow("without a key, a patch no smaller than the file")
            << false << u"no smaller"_s
            << u"data\\big.bin: the patch is not taken (it is not smaller than the file)"_s + whole;
        QTest::newRow("without a key, a frame that makes over 2 GiB")
            << false << u"over 2 GiB"_s
            << u"data\\big.bin: the patch is not taken (it makes 3.0 GiB, over the 2 GiB a patch can make)"_s
                + whole;
        QTest::newRow("signed, a frame without its checksum")
            << true << u"no checksum"_s
            << u"data\\big.bin: the patch is not taken (it carries no checksum)"_s + whole;
        QTest::newRow("without a key, a patch cut short")
            << false << u"cut"_s << u"data\\big.bin: the patch is cut short"_s + whole;
    }

    void fallsBackToTheWholeFile()
    {
        QFETCH(bool, signedBuild);
        QFETCH(QString, spoil);
        QFETCH(QString, line);
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        const QString patch = site + u'/' + QString::fromLatin1(patchName());
        if (spoil == u"other release"_s) {
            // The server holds the patch from 1.5's bytes; this game folder has 1.0's.
            // Bytes added at the end move every reach back into the old file.
            const QByteArray release15 = m_oldBig + noise(8192, 500);
            publish(signedBuild, release15);
            if (!signedBuild) {
                QVERIFY(QFile::rename(
                    site + u"/data/big.bin.from-"_s + QString::fromLatin1(sha256Hex(release15)) + u".zst"_s,
                    patch));
                // And a list of patches as wrong.
                writeFileAt(
                    site + u"/PATCHES.SHA256SUMS"_s, sha256Hex(readFile(patch)) + "  " + patchName() + '\n');
            }
        } else if (spoil == u"stale"_s) {
            publish(false);
            const QString other = m_old->filePath(u"release-1.9.bin"_s);
            writeFileAt(other, nextRelease(m_oldBig, 2048, 300));
            QProcess zstd;
            zstd.start(u"zstd"_s,
                { u"-q"_s, u"-f"_s, u"--check"_s, u"--patch-from="_s + m_old->path() + u"/data/big.bin"_s,
                    other, u"-o"_s, patch });
            QVERIFY(zstd.waitForFinished(30000) && zstd.exitCode() == 0);
        } else {
            // A patch damaged after the maker signed it.
            publish(signedBuild && spoil == u"damage"_s);
        }
        if (spoil == u"mod"_s) {
            QByteArray modded = m_oldBig;
            modded[1000] = char(modded[1000] ^ 1);
            m_window->game().write(u"game/data/big.bin"_s, modded);
        } else if (spoil == u"damage"_s) {
            QByteArray bytes = readFile(patch);
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
            writeFileAt(patch, bytes);
        } else if (spoil == u"page"_s) {
            writeFileAt(patch, "<html><body>Sign in to continue</body></html>\n");
        } else if (spoil == u"no smaller"_s) {
            // A frame of the new file that takes nothing from the old one, with nothing to compress.
            QProcess zstd;
            zstd.start(
                u"zstd"_s, { u"-q"_s, u"-f"_s, u"--check"_s, site + u"/data/big.bin"_s, u"-o"_s, patch });
            QVERIFY(zstd.waitForFinished(30000) && zstd.exitCode() == 0);
            QVERIFY(QFileInfo(patch).size() >= m_newBig.size());
        } else if (spoil == u"over 2 GiB"_s) {
            // Its head states 3 GiB made in one segment, with a checksum.
            QByteArray head = QByteArray::fromHex("28b52ffd") + char(0xE4);
            const quint64 size = quint64(3) << 30;
            for (int i = 0; i < 8; ++i)
                head += char((size >> (8 * i)) & 0xFF);
            writeFileAt(patch, head + QByteArray(64, 'x'));
        } else if (spoil == u"no checksum"_s) {
            QByteArray bytes = readFile(patch);
            bytes[4] = char(bytes[4] & ~0x04);
            writeFileAt(patch, bytes);
        } else if (spoil == u"cut"_s) {
            writeFileAt(patch, readFile(patch).first(QFileInfo(patch).size() / 2));
        }
        if (signedBuild && spoil != u"damage"_s)
            signSite();
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(signedBuild));

        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QVERIFY2(!log.filter(line).isEmpty(), qPrintable(log.join(u'\n')));
        QCOMPARE(log.filter(u"data\\big.bin:"_s).size(), 1);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        QCOMPARE(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/data/big.bin").size(), 1);
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    void listOfPatches_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("line"); // the one line about data\big.bin; empty for none
        QTest::addColumn<int>("patchRequests");
        const QString whole = u"; the whole file is downloaded."_s;
        QTest::newRow("no list on the server") << u"missing"_s << QString() << 0;
        QTest::newRow("a stale list naming a patch the server no longer has")
            << u"patch gone"_s << u"data\\big.bin: the patch could not be fetched (status 404)"_s + whole
            << 1;
        // The only patch listed goes ahead while the installed copy is hashed.
        QTest::newRow("a list without a patch from this copy")
            << u"other copy"_s
            << u"data\\big.bin: the installed copy is not one the release has a patch from"_s + whole << 1;
        QTest::newRow("a page for the list") << u"page"_s << QString() << 0;
        QTest::newRow("nothing installed a patch could take") << u"nothing installed"_s << QString() << 0;
    }

    // Without a key the list beside info.ver says which patches the release has: nothing else is asked
    // for, a stale or broken list costs at most the patch it names, and the right bytes are installed.
    void listOfPatches()
    {
        QFETCH(QString, list);
        QFETCH(QString, line);
        QFETCH(int, patchRequests);
        publish(false);
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        if (list == u"missing"_s) {
            QVERIFY(QFile::remove(site + u"/PATCHES.SHA256SUMS"_s));
        } else if (list == u"patch gone"_s) {
            QVERIFY(QFile::remove(site + u'/' + QString::fromLatin1(patchName())));
        } else if (list == u"other copy"_s) {
            writeFileAt(site + u"/PATCHES.SHA256SUMS"_s,
                QByteArray(64, 'a') + "  data/big.bin.from-" + sha256Hex("1.5's bytes") + ".zst\n");
        } else if (list == u"page"_s) {
            writeFileAt(site + u"/PATCHES.SHA256SUMS"_s, "<html><body>Sign in to continue</body></html>\n");
        } else if (list == u"nothing installed"_s) {
            QVERIFY(QFile::remove(m_window->game().game() + u"/data/big.bin"_s));
            QVERIFY(QFile::remove(m_window->game().game() + u"/a.txt"_s));
        }
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(false));

        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(log.filter(u"data\\big.bin:"_s), line.isEmpty() ? QStringList() : QStringList { line });
        if (list == u"page"_s)
            QVERIFY2(!log.filter(u"PATCHES.SHA256SUMS cannot be read (line 1: "_s).isEmpty(),
                qPrintable(log.join(u'\n')));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), QByteArray("a.txt of 2.0\n"));
        const QList<AccessRecord> records = m_nginx->accessRecords();
        QCOMPARE(TestPatches::patchRequests(records), patchRequests);
        // The list is asked for once, beside info.ver, whatever it holds.
        QCOMPARE(requestsFor(records, "/projects/kelvaro/PATCHES.SHA256SUMS").size(), 1);
        QCOMPARE(requestsFor(records, "/projects/kelvaro/data/big.bin").size(), 1);
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    void installedHashLast_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("untilApplied");
        QTest::addColumn<QString>("line");
        const QString notOurs = u"data\\big.bin: the installed copy is not one the release has a patch "
                                u"from; the whole file is downloaded."_s;
        QTest::newRow("the copy the patch is from") << u"1.0"_s << false << u"data\\big.bin: a "_s;
        // The modded bytes are ones the new release overwrites: the patch makes the signed file all the same.
        QTest::newRow("a modded copy, its patch's output checked first") << u"mod"_s << false << notOurs;
        QTest::newRow("another release's copy, its patch refused first") << u"1.5"_s << true << notOurs;
    }

    // In a signed release with one patch for the pack, the patch goes ahead while the installed copy is
    // hashed, and nothing is installed before that hash shows the copy is the one the patch is from.
    void installedHashLast()
    {
        QFETCH(QString, installed);
        QFETCH(bool, untilApplied);
        QFETCH(QString, line);
        publish(true);
        if (installed == u"mod"_s) {
            QByteArray modded = m_oldBig;
            modded[1000] = char(modded[1000] ^ 1);
            m_window->game().write(u"game/data/big.bin"_s, modded);
        } else if (installed == u"1.5"_s) {
            m_window->game().write(u"game/data/big.bin"_s, m_oldBig + noise(8192, 500));
        }
        QVERIFY(m_nginx->start());
        LateInstalledHash late(m_crypto, m_patches,
            QFile::encodeName(m_window->game().game() + u"/data/big.bin"_s),
            untilApplied ? LateInstalledHash::Until::Applied : LateInstalledHash::Until::OutputHashed);
        // The window's run holds hashes of late's: it goes first, whichever way the test ends.
        const auto closeWindow = qScopeGuard([this] { m_window->close(); });
        QVERIFY(m_window->open(m_nginx->address(),
            { .signing = signingFor(&late, m_signer.publicKeyLine()), .patches = &late }));

        QVERIFY(runDirect());

        QVERIFY(late.reportedLate());
        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        const QStringList aboutBig = log.filter(u"data\\big.bin:"_s);
        QCOMPARE(aboutBig.size(), 1);
        QVERIFY2(aboutBig.first().startsWith(line), qPrintable(log.join(u'\n')));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        QCOMPARE(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/data/big.bin").size(),
            installed == u"1.0"_s ? 0 : 1);
        QCOMPARE(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + patchName()).size(), 1);
        m_window->close();
        QVERIFY(!QFileInfo::exists(m_window->game().staging()));
    }

    // Over a link of 3 KB/s, the patch fetched for a modded copy stops once its hash is in, long before the
    // patch's end.
    void patchForAModdedCopyStopsEarly()
    {
        publish(true);
        QByteArray modded = m_oldBig;
        modded[1000] = char(modded[1000] ^ 1);
        m_window->game().write(u"game/data/big.bin"_s, modded);
        QVERIFY(m_nginx->start("location ~ \\.zst$ { limit_rate 3k; }"));
        QVERIFY(openUpdater(true));

        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(log.filter(u"data\\big.bin:"_s),
            QStringList { u"data\\big.bin: the installed copy is not one the release has a patch from; the "
                          u"whole file is downloaded."_s });
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        const QString patch = m_nginx->root() + u"/projects/kelvaro/"_s + QString::fromLatin1(patchName());
        QTRY_COMPARE(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + patchName()).size(), 1);
        QVERIFY(
            requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + patchName()).first().bodyBytesSent
            < QFileInfo(patch).size() / 2);
    }

    // Another program shortens the installed copy while its patch is applied: the apply ends on the first
    // page it can no longer read, and the whole file comes.
    void installedCopyShortenedDuringTheApply()
    {
        publish(false);
        QVERIFY(m_nginx->start());
        ZstdPatchApplier slow({ 4 << 10, std::chrono::milliseconds(300) });
        // The window's run applies with slow: it goes first, whichever way the test ends.
        const auto closeWindow = qScopeGuard([this] { m_window->close(); });
        QVERIFY(
            m_window->open(m_nginx->address(), { .signing = signingFor(&m_crypto, {}), .patches = &slow }));
        QSignalSpy ended(&m_window->form(), &Form1::runFinished);
        m_window->ui().Option2->click();
        m_window->ui().Command1->click();

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_window->game().staging() + u"/101/.applied"_s), 30000);
        QVERIFY(QFile::resize(m_window->game().game() + u"/data/big.bin"_s, 0));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QVERIFY2(log.contains(u"data\\big.bin: the installed file changed while the patch was applied; the "
                              u"whole file is downloaded."_s),
            qPrintable(log.join(u'\n')));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
    }

    // A patch whose frame makes more than the disk has left is not applied: the whole file, which fits,
    // comes instead.
    void patchOverTheFreeDisk()
    {
        QTemporaryDir mountPoint;
        TmpfsMount tmpfs;
        if (const QString why = tmpfs.mount(mountPoint.path(), u"2m"_s); !why.isEmpty())
            QSKIP(qPrintable(why));
        // The updater makes its folder the current one: back out before the unmount.
        const auto back = qScopeGuard([here = QDir::currentPath()] { QDir::setCurrent(here); });
        m_window->placeGameIn(mountPoint.path(), verTxt10);
        publish(false);
        const QString patch = m_nginx->root() + u"/projects/kelvaro/"_s + QString::fromLatin1(patchName());
        QByteArray head = QByteArray::fromHex("28b52ffd") + char(0xA4);
        const quint32 size = 64 << 20;
        for (int i = 0; i < 4; ++i)
            head += char((size >> (8 * i)) & 0xFF);
        writeFileAt(patch, head + QByteArray(64, 'x'));
        QVERIFY(m_nginx->start());
        QVERIFY(openUpdater(false));

        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QVERIFY2(
            !log.filter(
                    u"data\\big.bin: the patch is not taken (it makes 64.0 MiB, more than the disk has free ("_s)
                 .isEmpty(),
            qPrintable(log.join(u'\n')));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_newBig);
        m_window.reset();
    }

    // A patch download cut off by Quit is continued by the next run from where it stopped, and applied.
    void cutPatchDownloadIsContinued()
    {
        const QByteArray bigger = nextRelease(m_oldBig, 96 << 10, 200);
        publish(true, {}, bigger);
        QVERIFY(m_nginx->start("location ~ \\.zst$ { limit_rate 48k; }"));
        QVERIFY(openUpdater(true));
        const QString part = m_window->game().staging() + u"/101/big.bin.from-"_s
            + QString::fromLatin1(sha256Hex(m_oldBig)) + u".zst"_s;
        QVERIFY(quitOnceStaged(m_window->form(), m_window->ui(), part, 16 << 10));
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), m_oldBig);

        m_window->renewPrompts();
        QVERIFY(openUpdater(true));
        QVERIFY(runDirect());

        const QStringList log = m_window->log();
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/big.bin"_s), bigger);
        const QList<AccessRecord> patchRequests
            = requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/" + patchName());
        QCOMPARE(patchRequests.size(), 2);
        QVERIFY(patchRequests.last().range.startsWith("bytes="));
        QCOMPARE(patchRequests.last().status, 206);
        QVERIFY(requestsFor(m_nginx->accessRecords(), "/projects/kelvaro/data/big.bin").isEmpty());
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray patchName() const { return "data/big.bin.from-" + sha256Hex(m_oldBig) + ".zst"; }

    static int patchRequests(const QList<AccessRecord>& records)
    {
        return int(std::count_if(records.cbegin(), records.cend(),
            [](const AccessRecord& record) { return record.request.contains(".from-"); }));
    }

    QString shownPatchSize() const
    {
        const qint64 size
            = QFileInfo(m_nginx->root() + u"/projects/kelvaro/"_s + QString::fromLatin1(patchName())).size();
        return size < 1024 ? u"%1 bytes"_s.arg(size)
                           : QString::number(double(size) / 1024, 'f', 1) + u" KiB"_s;
    }

    // Release 2.0 as the maker publishes it: the files, the patches from the release the player has (or
    // from another), then the list signed.
    void publish(bool sign, const QByteArray& patchedFrom = {}, const QByteArray& newBig = {})
    {
        const QByteArray next = newBig.isEmpty() ? m_newBig : newBig;
        for (const QString& folder : { m_window->game().game(), m_old->path() }) {
            writeFileAt(folder + u"/data/big.bin"_s,
                folder == m_old->path() && !patchedFrom.isEmpty() ? patchedFrom : m_oldBig);
            writeFileAt(folder + u"/a.txt"_s, "a.txt of 1.0\n");
        }
        const QString site = m_nginx->root() + u"/projects/kelvaro"_s;
        writeFileAt(site + u"/info.ver"_s, infoVer.toLatin1());
        writeFileAt(site + u"/data/big.bin"_s, next);
        writeFileAt(site + u"/a.txt"_s, "a.txt of 2.0\n");
        writeFileAt(site + u"/data/new.bin"_s, "new in 2.0\n");
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("MAKE_PATCHES_SCRIPT"), { m_old->path(), site });
        if (!script.waitForFinished(60000) || script.exitCode() != 0)
            qFatal("make-patches.sh failed: %s", script.readAll().constData());
        if (sign)
            signSite();
    }

    void signSite()
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("SIGN_UPDATE_SCRIPT"),
            { m_nginx->root() + u"/projects/kelvaro"_s, m_signer.secretKeyFile() });
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            qFatal("sign-update.sh failed: %s", script.readAll().constData());
    }

    bool openUpdater(bool signedBuild)
    {
        return m_window->open(m_nginx->address(),
            { .signing = signingFor(&m_crypto, signedBuild ? m_signer.publicKeyLine() : QByteArray()),
                .patches = &m_patches });
    }

    // A run that ends with no box shown.
    bool runDirect() { return m_window->runDirect() && m_window->prompts().boxes.isEmpty(); }

    QByteArray m_oldBig;
    QByteArray m_newBig;
    MinisignCli m_signer;
    const SodiumCrypto m_crypto;
    ZstdPatchApplier m_patches;
    std::unique_ptr<QTemporaryDir> m_old;
    std::unique_ptr<NginxServer> m_nginx;
    std::unique_ptr<UpdaterWindow> m_window;
};

int main(int argc, char** argv)
{
    // The tmpfs of a test goes with the process, also when it is killed.
    if (!mountsOfItsOwn())
        return 1;
    QApplication app(argc, argv);
    TestPatches test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_patches.moc"
