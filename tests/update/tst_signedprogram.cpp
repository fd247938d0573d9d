/*
 * Runs the built updater as its own process in an X session and checks what it does to a scratch
 * game folder, with nginx reached through http_proxy as its server. Each row copies the program
 * into a GameFolder and publishes a release on nginx's site. The release is signed with the
 * project's signing script and, in some rows, spoiled afterwards. startAndUpdate then launches the
 * program, clicks in its window and waits until the signature has been requested and the folder's
 * lock is gone; close clicks again and expects exit code 0. Results are judged by file contents,
 * or by a snapshot of the folder taken before the run and compared after it with staging ignored.
 */
#include "core/Minisign.h"
#include "support/ByteFiles.h"
#include "support/GameFolder.h"
#include "support/MinisignCli.h"
#include "support/TestServers.h"
#include "support/XSession.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Paths of the release's files, written both under the game folder's game/ and on the server site;
// info.ver names the second with a backslash.
const QStringList entries { u"a.txt"_s, u"data/b.bin"_s };

QByteArray bytesOf(const QString& name)
{
    // The name followed by a fixed line, repeated 2000 times, so each name gives distinct bytes:
    // "a.txt" plus the 23-byte suffix is 28 bytes, times 2000 is 56,000 bytes.
    return (name.toLatin1() + " of the signed release\n").repeated(2000);
}

}

// The updater built with a public key of the tests' own, in a real X session: UPDATE! clicked as a player
// would, against nginx standing in for the build's update server (http_proxy), the release signed with
// the key's secret half by the project's signing script.
class TestSignedProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("UPDATE_PROGRAM");
        m_primaryHost = qEnvironmentVariable("UPDATE_PRIMARY_HOST").toLatin1();
        // Both are required before any row runs; the host is used to build the proxy-form URL that
        // startAndUpdate waits for.
        QVERIFY(!m_program.isEmpty() && !m_primaryHost.isEmpty());
        // sign passes this path to the signing script, so the key file must already exist.
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("UPDATE_SECRET_KEY")));
        // installSignedTime runs the CMake binary named by this variable.
        QVERIFY(!qEnvironmentVariable("KELVARO_CMAKE").isEmpty());
        // start returns a reason when the X session cannot be had, and the whole test case is then
        // skipped rather than failed.
        if (const QString why = m_x.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void installsOnlyWhatItsKeySigned_data()
    {
        QTest::addColumn<QString>("spoil");
        // An empty spoil is the control row, where the install must happen.
        QTest::newRow("the release as signed") << QString();
        QTest::newRow("a body swapped after signing") << u"swap"_s;
        QTest::newRow("signed by another key") << u"other key"_s;
    }

    void installsOnlyWhatItsKeySigned()
    {
        QFETCH(QString, spoil);
        GameFolder game;
        // startAndUpdate runs the program from this copy inside the app folder.
        QVERIFY(QFile::copy(m_program, game.app() + u"/update"_s));
        for (const QString& name : entries)
            game.write(u"game/"_s + name, "old");
        NginxServer nginx;
        const QString site = nginx.root() + u"/projects/kelvaro"_s;
        // Lines end in CR LF, and the subfolder path uses a backslash as the updater's info.ver
        // form expects.
        writeFileAt(site + u"/info.ver"_s, "2.0 a.txt data\\b.bin\r\n1.0\r\n");
        for (const QString& name : entries)
            writeFileAt(site + u'/' + name, bytesOf(name));
        // Signing comes before any spoil, so every spoil below lands on an already signed release.
        sign(site, qEnvironmentVariable("UPDATE_SECRET_KEY"));
        // A second key of the test's own, used only by the "other key" row to replace the
        // signature.
        MinisignCli other;
        // The body no longer matches the hash recorded in the signed list.
        if (spoil == u"swap"_s)
            writeFileAt(site + u"/data/b.bin"_s, "an attacker's bytes");
        else if (spoil == u"other key"_s)
            other.signFile(site + u"/SHA256SUMS"_s);
        // nginx starts only once the site's files are final.
        QVERIFY(nginx.start());
        const auto before = game.snapshot();

        QProcess program;
        const QString window = startAndUpdate(program, game, nginx);
        // startAndUpdate reports failures from inside lambdas, whose QVERIFY returns only from the
        // lambda, so the failure has to be checked here.
        if (QTest::currentTestFailed())
            return;
        if (spoil.isEmpty()) {
            // The program writes ver.txt from its own process, so the check polls for up to 20 s.
            QTRY_COMPARE_WITH_TIMEOUT(game.read(u"game/update/ver.txt"_s),
                QByteArray("Please do not remove this line......\r\n2.0\r\n"), 20000);
            for (const QString& name : entries)
                QCOMPARE(game.read(u"game/"_s + name), bytesOf(name));
        } else {
            auto after = game.snapshot();
            // A refused run may leave staged downloads behind; everything outside staging must be
            // exactly as before.
            after.removeIf([](auto it) { return it.key().startsWith(u"game/update/.staging/"_s); });
            QCOMPARE(after, before);
        }
        // Each row that got this far closes the program and expects it to exit cleanly.
        close(program, window);
    }

    // The game folder at 1.0.2 as the maker's install step lays it out, with updateReleaseSignature naming
    // that release's signature, and as it is without one: offered a validly signed older release, neither
    // takes it. The folder that keeps its release's time takes the next release.
    void installedFolderTakesNoOlderRelease_data()
    {
        // installStep chooses whether the CMake install step writes the folder's kept signed time;
        // offered is the version the server publishes.
        QTest::addColumn<bool>("installStep");
        QTest::addColumn<QByteArray>("offered");
        QTest::newRow("older release, the install step's folder") << true << QByteArray("1.0.1");
        QTest::newRow("older release, a folder without its release's time") << false << QByteArray("1.0.1");
        QTest::newRow("newer release, the install step's folder") << true << QByteArray("1.0.3");
    }

    void installedFolderTakesNoOlderRelease()
    {
        QFETCH(bool, installStep);
        QFETCH(QByteArray, offered);
        const QString secretKey = qEnvironmentVariable("UPDATE_SECRET_KEY");
        // The installed version file names 1.0.2.
        GameFolder game("Please do not remove this line......\r\n1.0.2\r\n");
        QVERIFY(QFile::copy(m_program, game.app() + u"/update"_s));
        for (const QString& name : entries)
            game.write(u"game/"_s + name, bytesOf(name + u" 1.0.2"_s));

        // The installed release and the CMake project live outside nginx's root, so they are never
        // served.
        QTemporaryDir work;
        const QString made = work.path() + u"/1.0.2"_s;
        // The 1.0.2 release is published and signed here only so that its signature exists for the
        // install step.
        publish(made, "1.0.2 a.txt data\\b.bin\r\n1.0\r\n", u" 1.0.2"_s);
        sign(made, secretKey);
        if (installStep) {
            installSignedTime(work.path(), made + u"/SHA256SUMS.minisig"_s, game.game());
            // installSignedTime fails through QVERIFY2, which returns only from itself, so the row
            // stops here.
            if (QTest::currentTestFailed())
                return;
            QFile signature(made + u"/SHA256SUMS.minisig"_s);
            QVERIFY(signature.open(QIODevice::ReadOnly));
            // The signature is parsed independently of the install step, to check that
            // .signed-list holds its timestamp followed by a newline.
            const Minisign::SignatureParse parse = Minisign::parseSignature(signature.readAll());
            QVERIFY(parse.ok());
            const std::optional<qint64> signedAt = Minisign::timestamp(parse.signature->trustedComment);
            QVERIFY(signedAt);
            QCOMPARE(game.read(u"game/update/.signed-list"_s), QByteArray::number(*signedAt) + '\n');
        }

        NginxServer nginx;
        const QString site = nginx.root() + u"/projects/kelvaro"_s;
        // Only the "1.0.1" rows offer an older release.
        const bool older = offered == "1.0.1";
        // The newer info.ver lists 1.0.3 with a.txt alone above 1.0.2, so from 1.0.2 only a.txt
        // should change.
        publish(site,
            older ? "1.0.1 a.txt data\\b.bin\r\n1.0\r\n"
                  : "1.0.3 a.txt\r\n1.0.2 a.txt data\\b.bin\r\n1.0\r\n",
            u' ' + QString::fromLatin1(offered));
        // sign runs after the install step's own signing, so its timestamp is not earlier than the
        // installed one; older rows replace it below.
        sign(site, secretKey);
        // The older release was truly signed a day before the installed one.
        if (older)
            resign(site + u"/SHA256SUMS"_s, secretKey,
                MinisignCli::defaultTrustedComment(
                    QDateTime::currentSecsSinceEpoch() - 86400, u"SHA256SUMS"_s));
        QVERIFY(nginx.start());
        const auto before = game.snapshot();

        QProcess program;
        const QString window = startAndUpdate(program, game, nginx);
        if (QTest::currentTestFailed())
            return;
        // In the row without the install step no .signed-list exists, so its refusal cannot rest
        // on a kept time.
        if (older) {
            auto after = game.snapshot();
            after.removeIf([](auto it) { return it.key().startsWith(u"game/update/.staging/"_s); });
            QCOMPARE(after, before);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(game.read(u"game/update/ver.txt"_s),
                QByteArray("Please do not remove this line......\r\n1.0.3\r\n"), 20000);
            QCOMPARE(game.read(u"game/a.txt"_s), bytesOf(u"a.txt 1.0.3"_s));
            // data/b.bin keeps its 1.0.2 bytes because the 1.0.3 line names only a.txt.
            QCOMPARE(game.read(u"game/data/b.bin"_s), bytesOf(u"data/b.bin 1.0.2"_s));
        }
        close(program, window);
    }

private:
    // Starts the program of the game folder with nginx standing in for its server, clicks UPDATE and
    // waits for the run to end; the program's window.
    QString startAndUpdate(QProcess& program, const GameFolder& game, NginxServer& nginx)
    {
        // The test's own proxy settings and QT_QPA_PLATFORM are not inherited, so the child routes
        // only through the http_proxy set below and opens on the X display set below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name :
            { u"no_proxy"_s, u"NO_PROXY"_s, u"HTTP_PROXY"_s, u"all_proxy"_s, u"QT_QPA_PLATFORM"_s })
            env.remove(name);
        env.insert(u"DISPLAY"_s, m_x.display());
        // Requests for the build's server host go to nginx as proxy requests, which is why the
        // signature URL below is absolute.
        env.insert(u"http_proxy"_s, u"http://"_s + nginx.address());
        program.setProcessEnvironment(env);
        program.start(game.app() + u"/update"_s, {});
        // QVERIFY returns with no value, which a function returning QString cannot do, so the
        // check is wrapped in a lambda; callers test currentTestFailed.
        [&] { QVERIFY(program.waitForStarted(5000)); }();
        const QString window = m_x.window(u"Ostrevan Update"_s);
        [&] { QVERIFY2(!window.isEmpty(), "no updater window"); }();
        // The window string may be empty here; callers stop on the recorded failure.
        if (QTest::currentTestFailed())
            return window;
        m_x.click(window, 408, 36);

        // The run has ended once its signature was fetched and the game folder's lock is gone.
        const QByteArray signature = "http://" + m_primaryHost + "/projects/kelvaro/SHA256SUMS.minisig";
        [&] {
            // Both conditions must hold within 20 s: the signature was asked for, and the lock
            // file in the app folder has been removed.
            QTRY_VERIFY_WITH_TIMEOUT(!requestsFor(nginx.accessRecords(), signature).isEmpty()
                    && !QFileInfo::exists(game.app() + u"/.update.lock"_s),
                20000);
        }();
        return window;
    }

    void close(QProcess& program, const QString& window)
    {
        // The program then has 5 s to exit, and it must exit with code 0.
        m_x.click(window, 456, 240);
        QVERIFY(program.waitForFinished(5000));
        QCOMPARE(program.exitCode(), 0);
    }

    // A release's server folder: info.ver and each entry, its bytes marked by tag.
    static void publish(const QString& site, const QByteArray& infoVer, const QString& tag)
    {
        // info.ver is written before the entries, and each entry's bytes carry the tag so releases
        // differ.
        writeFileAt(site + u"/info.ver"_s, infoVer);
        for (const QString& name : entries)
            writeFileAt(site + u'/' + name, bytesOf(name + tag));
    }

    // The maker's install step, the updater's part of it, into prefix, its release's signature named.
    static void installSignedTime(const QString& work, const QString& signature, const QString& prefix)
    {
        // A minimal CMake project with no languages that sets updatePublicKey empty and includes
        // UpdateSignedTime.cmake from the source tree.
        const QString project = work + u"/install-step"_s;
        writeFileAt(project + u"/CMakeLists.txt"_s,
            "cmake_minimum_required(VERSION 3.25)\nproject(InstallStep NONE)\nset(updatePublicKey \"\")\n"
            "include(\""
                + qEnvironmentVariable("KELVARO_SOURCE_DIR").toUtf8() + "/cmake/UpdateSignedTime.cmake\")\n");
        const QString cmake = qEnvironmentVariable("KELVARO_CMAKE");
        // Configure runs with updateReleaseSignature set, then install runs into prefix; a failed
        // configure returns through QVERIFY2 before install.
        for (const QStringList& arguments : { QStringList { u"-S"_s, project, u"-B"_s, project + u"/build"_s,
                                                  u"-DupdateReleaseSignature="_s + signature },
                 QStringList { u"--install"_s, project + u"/build"_s, u"--prefix"_s, prefix } }) {
            QProcess step;
            // Merged output lets the failure message carry CMake's own output.
            step.setProcessChannelMode(QProcess::MergedChannels);
            step.start(cmake, arguments);
            QVERIFY2(step.waitForFinished(60000) && step.exitStatus() == QProcess::NormalExit
                    && step.exitCode() == 0,
                step.readAll().constData());
        }
    }

    // Signs file again with the given trusted comment; minisign writes the signature beside the
    // file as file.minisig, replacing the script's.
    static void resign(const QString& file, const QString& secretKey, const QByteArray& trustedComment)
    {
        QProcess minisign;
        minisign.setProcessChannelMode(QProcess::MergedChannels);
        minisign.start(u"minisign"_s,
            { u"-S"_s, u"-s"_s, secretKey, u"-m"_s, file, u"-t"_s, QString::fromUtf8(trustedComment) });
        // qFatal ends the whole test binary, since no row can run without a signature.
        if (!minisign.waitForFinished(30000) || minisign.exitCode() != 0)
            qFatal("minisign failed: %s", minisign.readAll().constData());
    }

    // Runs the signing script with the site folder and the secret key file; a failure or a 30 s
    // timeout aborts the whole run.
    static void sign(const QString& site, const QString& secretKey)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(qEnvironmentVariable("SIGN_UPDATE_SCRIPT"), { site, secretKey });
        if (!script.waitForFinished(30000) || script.exitCode() != 0)
            qFatal("sign-update.sh failed: %s", script.readAll().constData());
    }

    QString m_program;
    QByteArray m_primaryHost;
    XSession m_x;
};

// The test process needs no GUI of its own, since the program under test shows its window in the X
// session.
QTEST_GUILESS_MAIN(TestSignedProgram)
#include "tst_signedprogram.moc"
