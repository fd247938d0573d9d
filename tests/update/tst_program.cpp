#include "support/ByteFiles.h"
#include "support/GameFolder.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/XSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>

#include <filesystem>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";

QString program()
{
    return qEnvironmentVariable("UPDATE_PROGRAM");
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A copy of the built updater at the path's bytes, executable.
bool copyProgramTo(const QByteArray& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(fs::path(path.toStdString()).parent_path(), error);
    fs::copy_file(program().toStdString(), path.toStdString(), error);
    fs::permissions(
        path.toStdString(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
    return !error;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}

// The real program, started as a player starts it.
class TestProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo(program()).isExecutable())
            QFAIL("UPDATE_PROGRAM does not name the built updater");
    }

    void ownFolderWhoseNameIsNotUtf8_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("Latin-1") << QByteArray("Kelvaro \311lite caf\351");
        QTest::newRow("bytes ff fe") << QByteArray("\377\376");
    }

    // The updater copied into a game folder whose name is no text shows its window and, on UPDATE!,
    // installs into that folder. Beside it lies the folder whose name the decoded text gives back, with
    // an updater and a ver.txt of its own: an updater that lost the bytes would find nothing, or that one.
    void ownFolderWhoseNameIsNotUtf8()
    {
        QFETCH(QByteArray, name);
        XSession xvfb;
        if (const QString why = xvfb.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray primaryHost = qgetenv("UPDATE_PRIMARY_HOST");
        QVERIFY2(!primaryHost.isEmpty(), "UPDATE_PRIMARY_HOST unset");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QByteArray root = QFile::encodeName(QDir(base.path()).canonicalPath());
        const QByteArray game = root + '/' + name;
        const QByteArray decoy = root + '/' + QFile::encodeName(QFile::decodeName(name));
        QVERIFY(decoy != game);
        const auto removeTrees = qScopeGuard([&] {
            removeByteTree(game);
            removeByteTree(decoy);
        });
        for (const QByteArray& folder : { game, decoy }) {
            writeBytesAt(folder + "/update/ver.txt", verTxt10);
            writeBytesAt(folder + "/a.bin", "old a");
            QVERIFY(copyProgramTo(folder + "/update/update"));
        }
        const auto decoyBefore = byteSnapshot(decoy);
        // Started through a link with a plain name: the updater must find its folder from itself.
        const QString starter = base.filePath(u"start-update"_s);
        std::error_code linked;
        std::filesystem::create_symlink(
            (game + "/update/update").toStdString(), starter.toStdString(), linked);
        QVERIFY(!linked);
        const QByteArray url = "http://" + primaryHost + "/projects/kelvaro/";
        HostileHttpServer server;
        server.answer(url + "info.ver", lengthResponse("2.0 a.bin\r\n1.0\r\n"));
        server.answer(url + "a.bin", lengthResponse("new a"));
        const auto completed = [&] {
            return readBytesAt(game + "/update/ver.txt") == verTxt20
                && byteEntries(game + "/update") == QList<QByteArray> { "update", "ver.txt" };
        };

        QCOMPARE(runToTheEnd(starter, xvfb, server.port(), 0, completed), -2);

        QCOMPARE(readBytesAt(game + "/a.bin"), QByteArray("new a"));
        QVERIFY(byteSnapshot(decoy) == decoyBefore);
        QCOMPARE(byteEntries(decoy + "/update"), QList<QByteArray>({ "update", "ver.txt" }));
        // Without a key the updater asks for the release's list of patches beside info.ver: the server has
        // none.
        QList<QByteArray> requests = server.requests();
        std::sort(requests.begin(), requests.begin() + std::min<qsizetype>(2, requests.size()));
        QCOMPARE(
            requests, QList<QByteArray>({ url + "PATCHES.SHA256SUMS", url + "info.ver", url + "a.bin" }));
    }

    // The program stops itself just before each step that changes the disk, in turn, during a
    // three-file install: each file is then old or new, ver.txt whole, and the next run completes and
    // leaves nothing behind.
    void eachCrashPointOfAnInstall()
    {
        XSession xvfb;
        if (const QString why = xvfb.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
        NginxServer nginx;
        const QByteArray newA(300000, 'A');
        const QByteArray newB(200000, 'B');
        const QByteArray newC(100000, 'C');
        writeFileAt(
            nginx.root() + u"/projects/kelvaro/info.ver"_s, "2.0 a.bin data\\b.bin data/c.bin\r\n1.0\r\n");
        writeFileAt(nginx.root() + u"/projects/kelvaro/a.bin"_s, newA);
        writeFileAt(nginx.root() + u"/projects/kelvaro/data/b.bin"_s, newB);
        writeFileAt(nginx.root() + u"/projects/kelvaro/data/c.bin"_s, newC);
        QVERIFY(nginx.start());
        GameFolder game;
        const QString copy = game.app() + u"/update"_s;
        QVERIFY(QFile::copy(program(), copy));
        const auto reset = [&] {
            game.write(u"game/a.bin"_s, "old a");
            game.write(u"game/data/b.bin"_s, "old b");
            QFile::remove(game.game() + u"/data/c.bin"_s);
            game.write(u"game/update/ver.txt"_s, verTxt10);
        };
        const QString app = game.app();
        const auto completed
            = [&] { return contentOf(app + u"/ver.txt"_s) == verTxt20 && entriesOf(app).size() == 2; };

        // The shipped program takes no stop from the environment: it runs through. The test build does.
        reset();
        QCOMPARE(runToTheEnd(copy, xvfb, nginx.port(), 1, completed), -2);
        QVERIFY(QFile::remove(copy));
        QVERIFY(QFile::copy(qEnvironmentVariable("UPDATE_CRASHPOINTS_PROGRAM"), copy));

        int stops = 0;
        bool ranThrough = false;
        for (int step = 1; step <= 200 && !ranThrough; ++step) {
            reset();
            const int status = runToTheEnd(copy, xvfb, nginx.port(), step, completed);
            if (status == -2) {
                ranThrough = true;
                break;
            }
            QCOMPARE(status, 86);
            ++stops;
            const QByteArray a = contentOf(game.game() + u"/a.bin"_s);
            const QByteArray b = contentOf(game.game() + u"/data/b.bin"_s);
            const QByteArray c = contentOf(game.game() + u"/data/c.bin"_s);
            const QByteArray verTxt = contentOf(app + u"/ver.txt"_s);
            QVERIFY2(a == "old a" || a == newA, qPrintable(u"step %1: a.bin"_s.arg(step)));
            QVERIFY2(b == "old b" || b == newB, qPrintable(u"step %1: b.bin"_s.arg(step)));
            QVERIFY2(c == "<missing>" || c == newC, qPrintable(u"step %1: c.bin"_s.arg(step)));
            QVERIFY2(verTxt == verTxt10 || verTxt == verTxt20, qPrintable(u"step %1: ver.txt"_s.arg(step)));
            // ver.txt names the new version only once every file is new.
            if (verTxt == verTxt20)
                QVERIFY(a == newA && b == newB && c == newC);

            QCOMPARE(runToTheEnd(copy, xvfb, nginx.port(), 0, completed), -2);
            QCOMPARE(contentOf(game.game() + u"/a.bin"_s), newA);
            QCOMPARE(contentOf(game.game() + u"/data/b.bin"_s), newB);
            QCOMPARE(contentOf(game.game() + u"/data/c.bin"_s), newC);
            QCOMPARE(entriesOf(app), QStringList({ u"update"_s, u"ver.txt"_s }));
            QCOMPARE(entriesOf(game.game()), QStringList({ u"a.bin"_s, u"data"_s, u"update"_s }));
            QCOMPARE(entriesOf(game.game() + u"/data"_s), QStringList({ u"b.bin"_s, u"c.bin"_s }));
        }
        QVERIFY(ranThrough);
        QVERIFY2(stops >= 15, qPrintable(QString::number(stops)));
        qInfo("%d crash points", stops);
    }

private:
    // Starts the copy of the program at path (stopping itself before step stopAt when not 0), clicks
    // UPDATE! and waits: the exit status when it ends, -2 when the run completed and the program stayed
    // open (it is then ended), -1 when neither happened in time.
    static int runToTheEnd(const QString& path, const XSession& x, quint16 proxyPort, int stopAt,
        const std::function<bool()>& completed)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            { "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "HTTP_PROXY", "no_proxy", "NO_PROXY" })
            environment.remove(QString::fromLatin1(name));
        environment.insert(u"DISPLAY"_s, x.display());
        // The build's update host reached through the default connection: nginx answers for any host.
        environment.insert(u"http_proxy"_s, u"http://127.0.0.1:%1"_s.arg(proxyPort));
        if (stopAt > 0)
            environment.insert(u"KELVARO_UPDATE_STOP_AT_STEP"_s, QString::number(stopAt));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(path, {});
        if (!process.waitForStarted(10000))
            return -1;

        const QString window = x.window(u"Ostrevan Update"_s, process.processId());
        int status = -1;
        if (!window.isEmpty()) {
            x.click(window, 408, 36);
            const bool settled = QTest::qWaitFor(
                [&] { return process.state() == QProcess::NotRunning || completed(); }, 90000);
            if (!settled)
                status = -1;
            else if (process.state() == QProcess::NotRunning)
                status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            else if (completed())
                status = -2;
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        return status;
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
