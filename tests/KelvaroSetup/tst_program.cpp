// The installed launcher as a player starts it: the real program, copied into a folder of the test's
// own, started by the test and driven by mouse clicks from a library loaded into it.
#include "core/Prefs.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

// Paths as the file system's bytes, never decoded.
fs::path bytePath(const QByteArray& bytes)
{
    return fs::path(bytes.toStdString());
}

QByteArray fileBytes(const QByteArray& path)
{
    std::ifstream in(bytePath(path), std::ios::binary);
    if (!in)
        return QByteArray("(unreadable)");
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(all);
}

bool putBytes(const QByteArray& path, const QByteArray& bytes)
{
    std::ofstream out(bytePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.close();
    return bool(out);
}

bool copyProgram(const QByteArray& from, const QByteArray& to)
{
    std::error_code error;
    fs::copy_file(bytePath(from), bytePath(to), error);
    fs::permissions(
        bytePath(to), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, error);
    return !error;
}

QProcessEnvironment launcherEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A library that comes before the sanitizer runtime would otherwise stop a sanitizer build.
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(
        u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
    return environment;
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownFolderWhoseNameIsNotUtf8_data();
    void ownFolderWhoseNameIsNotUtf8();
};

void TestProgram::ownFolderWhoseNameIsNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("command");
    QTest::newRow("Latin-1 name, Run Game") << QByteArray("Kelvaro \xc9lite \xe9t\xe9") << u"cmdRun"_s;
    QTest::newRow("Latin-1 name, Exit") << QByteArray("Kelvaro \xc9lite \xe9t\xe9") << u"cmdExit"_s;
    QTest::newRow("Windows-1251 name, Run Game") << QByteArray("\xc8\xe3\xf0\xe0 Kelvaro") << u"cmdRun"_s;
    QTest::newRow("bytes ff fe, Exit") << QByteArray("\xff\xfe") << u"cmdExit"_s;
}

// The launcher reads and writes its own pref and starts its own game, although the folder's name is
// no text. Beside it lies the folder whose name the decoded text would give back, with a pref and a
// game of its own: a launcher that lost the bytes would use that one.
void TestProgram::ownFolderWhoseNameIsNotUtf8()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, command);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QByteArray root = QFile::encodeName(QDir(base.path()).canonicalPath());
    // QTemporaryDir decodes the names it removes, and so cannot remove these.
    const auto removeTree = qScopeGuard([&] {
        std::error_code ignored;
        fs::remove_all(bytePath(root), ignored);
    });
    const QByteArray folder = root + '/' + name;
    const QByteArray decoy = root + '/' + QFile::encodeName(QFile::decodeName(name));
    QVERIFY(decoy != folder);
    QVERIFY(fs::create_directory(bytePath(folder)));
    QVERIFY(fs::create_directory(bytePath(decoy)));

    const QByteArray stored = encodePrefs(PrefsRecord { 1, 1, "no-such-adapter" });
    const QByteArray decoyPref = encodePrefs(PrefsRecord { 0, 0, "decoy" });
    QVERIFY(putBytes(prefsPath(folder), stored));
    QVERIFY(putBytes(prefsPath(decoy), decoyPref));
    for (const QByteArray& game : { folder, decoy }) {
        QVERIFY(copyProgram(KELVARO_LAUNCHER, game + "/KelvaroSetup"));
        QVERIFY(copyProgram(KELVARO_STUBGAME, game + "/kelvaro.exe"));
    }
    // Started through a link with a plain name: the launcher must find its folder from itself, not
    // from the name it was started by or the folder it was started in.
    const QString starter = base.filePath(u"start-launcher"_s);
    fs::create_symlink(bytePath(folder + "/KelvaroSetup"), bytePath(QFile::encodeName(starter)));
    const QString record = base.filePath(u"game-record"_s);

    QProcess launcher;
    QProcessEnvironment environment = launcherEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"LD_PRELOAD"_s, QString::fromUtf8(KELVARO_CLICKDRIVER));
    environment.insert(u"KELVARO_DRIVE_PRESS"_s, command);
    environment.insert(u"KELVARO_STUBGAME_RECORD"_s, record);
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(base.path());
    launcher.start(starter, {});
    QVERIFY2(launcher.waitForFinished(60000), "the launcher did not end");
    QVERIFY2(launcher.exitStatus() == QProcess::NormalExit && launcher.exitCode() == 0,
        launcher.readAllStandardError().constData());

    // What the launcher wrote: the stored choices it read from its own pref, and the first adapter.
    const QByteArray written = fileBytes(prefsPath(folder));
    const PrefsRecord saved = decodePrefs(written);
    QCOMPARE(saved.language, 1);
    QCOMPARE(saved.vsync, 1);
    QCOMPARE(saved.deviceKey.size(), 36);
    QCOMPARE(written.size(), 12 + 36);
    QCOMPARE(fileBytes(prefsPath(decoy)), decoyPref);

    if (command == u"cmdRun"_s) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 20000);
        const QList<QByteArray> lines = contents(record).split('\n');
        QCOMPARE(lines.value(0), folder);
        QCOMPARE(QByteArray::fromHex(lines.value(1)).toHex(' '), written.toHex(' '));
    } else {
        QVERIFY(!QFileInfo::exists(record));
    }
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
