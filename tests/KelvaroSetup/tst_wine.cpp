// A Windows kelvaro.exe, as the game ships: Run Game, clicked in the real launcher on an X server of
// the test's own, starts it through the machine's real Wine. The Windows program is built here with the
// Windows cross compiler from windowsgame/main.c and records the folder it runs in and the pref it read.
#include "core/Prefs.h"
#include "shared/Xvfb.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The path as a program under Wine names it: Wine's drive Z: is the file system's root.
QString windowsPath(const QString& path)
{
    return u"Z:"_s + QString(path).replace(u'/', u'\\');
}

bool copyProgram(const QString& from, const QString& to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestWine : public QObject {
    Q_OBJECT
public:
    ~TestWine() override;

private Q_SLOTS:
    void initTestCase();
    void runGame_data();
    void runGame();

private:
    QString prefix() const { return m_base.filePath(u"prefix"_s); }

    QTemporaryDir m_base; // the Wine prefix, the built game and a wrapper around wine
    Xvfb m_xvfb;
    QString m_wine;
    QString m_game;
};

// The prefix's wineserver outlives the game by a few seconds: end it, and with it every program of the
// prefix, before the prefix is removed.
TestWine::~TestWine()
{
    const QString server = QStandardPaths::findExecutable(u"wineserver"_s);
    if (server.isEmpty() || !QFileInfo::exists(prefix()))
        return;
    QProcess kill;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"WINEPREFIX"_s, prefix());
    kill.setProcessEnvironment(environment);
    kill.start(server, { u"-k"_s });
    kill.waitForFinished(30000);
}

void TestWine::initTestCase()
{
    QVERIFY(m_base.isValid());
    m_wine = QStandardPaths::findExecutable(u"wine"_s);
    const QString compiler = QStandardPaths::findExecutable(u"x86_64-w64-mingw32-gcc"_s);
    if (m_wine.isEmpty() || QStandardPaths::findExecutable(u"wineserver"_s).isEmpty())
        QSKIP("no wine and wineserver in PATH (Debian: wine, wine64)");
    if (compiler.isEmpty())
        QSKIP("no Windows cross compiler x86_64-w64-mingw32-gcc (Debian: gcc-mingw-w64-x86-64)");
    if (const QString why = m_xvfb.start(); !why.isEmpty())
        QSKIP(qPrintable(why));

    m_game = m_base.filePath(u"kelvaro.exe"_s);
    QProcess build;
    build.setProcessChannelMode(QProcess::MergedChannels);
    build.start(compiler,
        { u"-O2"_s, u"-Wall"_s, u"-Wextra"_s, u"-Werror"_s, u"-o"_s, m_game,
            QString::fromUtf8(KELVARO_WINDOWSGAME_SOURCE) });
    QVERIFY(build.waitForFinished(120000));
    QVERIFY2(build.exitCode() == 0, build.readAll().constData());
    QCOMPARE(contents(m_game).left(2), QByteArray("MZ"));

    // A wine of the player's own choosing: a wrapper that notes its arguments and hands them on.
    const QString wrapper = m_base.filePath(u"proton/bin/wine"_s);
    QVERIFY(QDir().mkpath(QFileInfo(wrapper).path()));
    QVERIFY(put(wrapper,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\" && exec '" + QFile::encodeName(m_wine)
            + "' \"$@\"\n"));
    QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestWine::runGame_data()
{
    QTest::addColumn<QString>("wine"); // WINE, below the test's folder; empty: not set
    QTest::addColumn<bool>("starts");
    QTest::newRow("wine in PATH") << QString() << true;
    QTest::newRow("WINE names a wine of the player's choosing") << u"proton/bin/wine"_s << true;
    QTest::newRow("WINE names a missing program") << u"missing/wine"_s << false;
}

void TestWine::runGame()
{
    QFETCH(QString, wine);
    QFETCH(bool, starts);
    QTemporaryDir folderDir;
    QTemporaryDir scratch;
    QVERIFY(folderDir.isValid() && scratch.isValid());
    const QString folder = QDir(folderDir.path()).canonicalPath();
    const QString game = folder + u"/kelvaro.exe"_s;
    QVERIFY(copyProgram(QString::fromUtf8(KELVARO_LAUNCHER), folder + u"/KelvaroSetup"_s));
    QVERIFY(copyProgram(m_game, game));
    const QString pref = QFile::decodeName(prefsPath(QFile::encodeName(folder)));
    const QByteArray old = encodePrefs(PrefsRecord { 1, 1, "no-such-adapter" });
    QVERIFY(put(pref, old));
    const QString record = QDir(scratch.path()).canonicalPath() + u"/record"_s;
    const QString arguments = m_base.filePath(u"proton/bin/wine.arguments"_s);
    QFile::remove(arguments);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WINE", "WINEDEBUG" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(u"DISPLAY"_s, m_xvfb.display());
    environment.insert(u"LD_PRELOAD"_s, QString::fromUtf8(KELVARO_CLICKDRIVER));
    environment.insert(u"KELVARO_DRIVE_PRESS"_s, u"cmdRun"_s);
    // A library that comes before the sanitizer runtime would otherwise stop a sanitizer build.
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(
        u"ASAN_OPTIONS"_s, asan + (asan.isEmpty() ? u""_s : u":"_s) + u"verify_asan_link_order=0"_s);
    // What the game inherits from the launcher: Wine's own settings and where to record.
    environment.insert(u"WINEPREFIX"_s, prefix());
    environment.insert(u"WINEDLLOVERRIDES"_s, u"mscoree,mshtml="_s);
    environment.insert(u"KELVARO_WINGAME_RECORD"_s, windowsPath(record));
    if (!wine.isEmpty())
        environment.insert(u"WINE"_s, m_base.filePath(wine));

    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(scratch.path());
    // Files, not pipes: Wine's programs inherit them and outlive the launcher.
    launcher.setStandardOutputFile(scratch.filePath(u"out"_s));
    launcher.setStandardErrorFile(scratch.filePath(u"errors"_s));
    launcher.start(folder + u"/KelvaroSetup"_s, {});
    QVERIFY2(launcher.waitForFinished(60000), "the launcher did not end");
    const QString errors = QString::fromUtf8(contents(scratch.filePath(u"errors"_s)));
    QVERIFY2(launcher.exitStatus() == QProcess::NormalExit && launcher.exitCode() == 0, qPrintable(errors));

    const QByteArray written = contents(pref);
    const PrefsRecord saved = decodePrefs(written);
    QCOMPARE(saved.language, 1);
    QCOMPARE(saved.vsync, 1);
    QCOMPARE(saved.deviceKey.size(), 36);
    QCOMPARE(written.size(), 12 + 36);

    if (!starts) {
        QVERIFY2(errors.contains(u"click driver: a box says: The game could not be started:\n"_s + game
                     + u"\n\nIt is a Windows program, and Wine was not found: WINE is set to "_s
                     + m_base.filePath(wine)),
            qPrintable(errors));
        QVERIFY(!QFileInfo::exists(record));
        return;
    }
    QVERIFY2(!errors.contains(u"a box says"_s), qPrintable(errors));
    // The first start makes the prefix, which takes some seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 120000);
    const QList<QByteArray> lines = contents(record).split('\n');
    QCOMPARE(QString::fromLocal8Bit(lines.value(0)), windowsPath(folder));
    QCOMPARE(lines.value(1), written.toHex());
    QVERIFY(old != written);
    QVERIFY(QFileInfo(prefix() + u"/drive_c"_s).isDir());
    if (!wine.isEmpty())
        QCOMPARE(contents(arguments), QFile::encodeName(game) + '\n');
}

QTEST_GUILESS_MAIN(TestWine)
#include "tst_wine.moc"
