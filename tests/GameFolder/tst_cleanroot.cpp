// The installed game folder on a player's machine that has no Qt, SDL or other library of the build: a
// clean Debian 12 or 13 root (KELVARO_CLEANROOT_SUITE: bookworm, the default, or trixie) with only the
// desktop's libraries (support/CleanRoot.h). This build is installed into it as `cmake --install` lays the
// folder out, and each program is started there under chroot on an X server of the test's own whose
// socket is bound into the root.
#include "shared/Processes.h"
#include "shared/Xvfb.h"
#include "support/CleanRoot.h"
#include "support/Nginx.h"
#include "support/Tones.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A missing file reads as "<missing>", not as empty, so a comparison with expected contents fails
// and shows why.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, e.g. projects/kelvaro/data under nginx's root. Success needs
// every byte written and a flush.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush();
}

// Compares the first four bytes with the ELF magic. A shorter or unreadable file is not ELF.
bool isElf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && file.read(4)
        == "\x7f"
           "ELF";
}

// read stays false when readelf fails. needed keeps the order readelf lists. runpath holds the
// last RUNPATH or RPATH entry, or an empty string.
struct DynamicSection {
    QStringList needed;
    QString runpath;
    bool read = false;
};

DynamicSection dynamicSection(const QString& path)
{
    QProcess readelf;
    // -W keeps long library names and paths on one line, so the patterns below see them whole.
    readelf.start(u"readelf"_s, { u"-d"_s, u"-W"_s, path });
    DynamicSection section;
    if (!readelf.waitForFinished(30000) || readelf.exitCode() != 0)
        return section;
    section.read = true;
    static const QRegularExpression needed(u"\\(NEEDED\\)\\s+Shared library: \\[(.*)\\]"_s);
    static const QRegularExpression runpath(u"\\((?:RUNPATH|RPATH)\\)\\s+Library r(?:un)?path: \\[(.*)\\]"_s);
    for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch m = needed.match(line); m.hasMatch())
            section.needed.append(m.captured(1));
        if (const QRegularExpressionMatch m = runpath.match(line); m.hasMatch())
            section.runpath = m.captured(1);
    }
    return section;
}

// What the game folder leaves to the system, as cmake/SystemLibraries.txt says.
QList<QRegularExpression> systemLibraries()
{
    QList<QRegularExpression> patterns;
    // One regular expression per line. Blank lines and lines starting with '#' are skipped. A
    // pattern matches anywhere in the name unless it is anchored.
    for (const QByteArray& line : contentOf(QString::fromUtf8(KELVARO_SYSTEM_LIBRARIES)).split('\n')) {
        const QString pattern = QString::fromUtf8(line.trimmed());
        if (!pattern.isEmpty() && !pattern.startsWith(u'#'))
            patterns.append(QRegularExpression(pattern));
    }
    return patterns;
}

bool isSystemLibrary(const QString& name)
{
    // The list is built once, on the first call.
    static const QList<QRegularExpression> patterns = systemLibraries();
    return std::any_of(patterns.begin(), patterns.end(),
        [&](const QRegularExpression& pattern) { return pattern.match(name).hasMatch(); });
}

} // namespace

class TestCleanRoot : public QObject {
    Q_OBJECT
public:
    // The cache holds one folder per suite, so bookworm and trixie roots are kept side by side. A
    // non-empty skip makes initTestCase skip every test.
    TestCleanRoot(QString skip, const QString& suite)
        : m_skip(std::move(skip))
        , m_root(QString::fromUtf8(KELVARO_CLEANROOT_CACHE) + u'/' + suite, suite)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void layout();
    void libraries_data();
    void libraries();
    void launcherRunsAndSaves();
    void soundBrowserPlays_data();
    void soundBrowserPlays();
    void updaterCompletesUpdate();
    void missingPluginLibraryNamed_data();
    void missingPluginLibraryNamed();

private:
    // Turns a host path below the root into the path that a chrooted program sees. With root
    // "/c/bookworm/root", "/c/bookworm/root/tmp/w/game" becomes "/tmp/w/game". It only works for
    // paths under the root.
    QString inside(const QString& hostPath) const { return hostPath.mid(m_root.path().size()); }
    QString game() const { return m_work->path() + u"/game"_s; }
    // A player's session in the root: nothing of the build machine's environment.
    QProcessEnvironment playerEnvironment() const;
    std::unique_ptr<QProcess> startProgram(
        const QString& program, const QString& folder, const QProcessEnvironment& environment);
    // The visible window of the program, found by its process id; empty when it shows none in 30 s.
    QString windowOf(QProcess& program);
    bool click(const QString& window, int x, int y);
    // Whether the running program loaded its X11 platform plugin from the game folder.
    bool platformFromGameFolder(QProcess& program) const;

    QString m_skip;
    CleanRoot m_root;
    std::unique_ptr<QTemporaryDir> m_work; // below the root's /tmp: the game folder and the player's files
    Mounts m_mounts; // after m_work, so that the mounts go first
    // Declared last, so destroyed first: the X server stops, then the mounts are undone, then the
    // work folder goes, and the cache lock is released last.
    Xvfb m_xvfb;
};

void TestCleanRoot::initTestCase()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    // Skips every test when a host tool is missing.
    for (const char* tool : { "debootstrap", "chroot", "readelf", "xdotool" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QString::fromLatin1(tool) + u" is not installed"_s));

    QElapsedTimer clock;
    clock.start();
    const QString why = m_root.prepare();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    qInfo("clean %s root ready in %.1f s: %s", qPrintable(m_root.suite()), clock.elapsed() / 1000.0,
        qPrintable(m_root.path()));

    // m_work lies in the root's /tmp, so the game folder and the player's files are also visible
    // to chrooted programs through inside().
    m_work = std::make_unique<QTemporaryDir>(m_root.path() + u"/tmp/kelvaro-cleanroot-XXXXXX"_s);
    QVERIFY(m_work->isValid());
    clock.restart();
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QString::fromUtf8(KELVARO_CMAKE),
        { u"--install"_s, QString::fromUtf8(KELVARO_BUILD_DIR), u"--prefix"_s, game(), u"--strip"_s });
    QVERIFY(install.waitForFinished(600000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
        install.readAll().constData());
    qint64 bytes = 0;
    int files = 0;
    // files grows in the loop's increment, once for each file.
    for (QDirIterator it(game(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++files)
        bytes += QFileInfo(it.next()).size();
    qInfo("game folder installed in %.1f s: %d files, %.1f MB", clock.elapsed() / 1000.0, files, bytes / 1e6);

    QVERIFY(QDir().mkpath(m_work->path() + u"/home"_s));
    QVERIFY(QDir().mkpath(m_work->path() + u"/runtime"_s));
    // The runtime folder is accessible to its owner only.
    QVERIFY(QFile::setPermissions(
        m_work->path() + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (const QString failed = m_xvfb.start(); !failed.isEmpty())
        QFAIL(qPrintable(failed));
    if (const QString failed = m_mounts.proc(m_root.path() + u"/proc"_s); !failed.isEmpty())
        QFAIL(qPrintable(failed));
    // Binding the host's X socket folder into the root lets programs there reach the test's X
    // server through DISPLAY.
    if (const QString failed = m_mounts.bind(u"/tmp/.X11-unix"_s, m_root.path() + u"/tmp/.X11-unix"_s);
        !failed.isEmpty())
        QFAIL(qPrintable(failed));
}

void TestCleanRoot::cleanupTestCase()
{
    // Mounts and the work folder are removed here, while the test still runs, rather than left to
    // destruction.
    m_mounts.undo();
    m_work.reset();
}

// Starts from an empty environment. HOME and XDG_RUNTIME_DIR are given as the chrooted program
// sees them.
QProcessEnvironment TestCleanRoot::playerEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/local/bin:/usr/bin:/bin"_s);
    environment.insert(u"HOME"_s, inside(m_work->path() + u"/home"_s));
    environment.insert(u"XDG_RUNTIME_DIR"_s, inside(m_work->path() + u"/runtime"_s));
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    environment.insert(u"DISPLAY"_s, m_xvfb.display());
    return environment;
}

std::unique_ptr<QProcess> TestCleanRoot::startProgram(
    const QString& program, const QString& folder, const QProcessEnvironment& environment)
{
    // The program runs with no arguments. Its output is forwarded to the test's. A failed start is
    // left for windowOf to report as no window.
    std::unique_ptr<QProcess> process
        = startInRoot(m_root.path(), inside(folder), inside(game() + u'/' + program), {}, environment);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->waitForStarted(10000);
    return process;
}

QString TestCleanRoot::windowOf(QProcess& program)
{
    if (program.state() != QProcess::Running)
        return {};
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_xvfb.display());
    search.setProcessEnvironment(environment);
    // --sync makes xdotool wait until a visible window of that pid exists, so the wait ends when a
    // window is found or when the program exits.
    search.start(u"xdotool"_s,
        { u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(program.processId()) });
    const bool settled = QTest::qWaitFor(
        [&] { return search.state() == QProcess::NotRunning || program.state() != QProcess::Running; },
        30000);
    stopProcess(search);
    if (!settled)
        return {};
    // The first output line is the window's id. When the program exited first, this is usually
    // empty.
    return QString::fromLatin1(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

bool TestCleanRoot::click(const QString& window, int x, int y)
{
    QProcess click;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_xvfb.display());
    click.setProcessEnvironment(environment);
    // Moves the pointer to (x, y) relative to the window, then presses button 1.
    click.start(u"xdotool"_s,
        { u"mousemove"_s, u"--window"_s, window, QString::number(x), QString::number(y), u"click"_s,
            u"1"_s });
    return click.waitForFinished(10000) && click.exitCode() == 0;
}

bool TestCleanRoot::platformFromGameFolder(QProcess& program) const
{
    // The pid is the host's view of the process. The mapped file paths are as seen inside the
    // chroot, so the plugin is compared by its inside() path.
    const QByteArray maps = contentOf(u"/proc/%1/maps"_s.arg(program.processId()));
    const QByteArray plugin = QFile::encodeName(inside(game()) + u"/plugins/platforms/libqxcb.so"_s);
    for (const QByteArray& line : maps.split('\n'))
        if (line.endsWith(plugin))
            return true;
    return false;
}

// What the install lays out: the programs, the plugins they load and a qt.conf that names them.
void TestCleanRoot::layout()
{
    for (const char* path :
        { "KelvaroSetup", "Tympanel", "update/update", "update/ver.txt", "qt.conf", "update/qt.conf",
            "plugins/platforms/libqxcb.so", "plugins/xcbglintegrations/libqxcb-glx-integration.so",
            "plugins/xcbglintegrations/libqxcb-egl-integration.so",
            "plugins/platforms/libqwayland-generic.so", "plugins/platforms/libqwayland-egl.so",
            "plugins/wayland-shell-integration/libxdg-shell.so",
            "plugins/wayland-decoration-client/libbradient.so",
            "plugins/platforminputcontexts/libcomposeplatforminputcontextplugin.so", "lib/libQt6Core.so.6",
            "lib/libQt6Widgets.so.6", "lib/libQt6XcbQpa.so.6", "lib/libQt6WaylandClient.so.6",
            "lib/libSDL2_mixer-2.0.so.0", "lib/libFLAC.so.12", "lib/libvorbisfile.so.3",
            "lib/libmpg123.so.0" })
        QVERIFY2(QFileInfo(game() + u'/' + QString::fromLatin1(path)).isFile(), path);
    // Prefix "." for the top-level programs and ".." for update/update, so both resolve to the
    // same plugins folder.
    QCOMPARE(contentOf(game() + u"/qt.conf"_s), QByteArray("[Paths]\nPrefix = .\nPlugins = plugins\n"));
    QCOMPARE(
        contentOf(game() + u"/update/qt.conf"_s), QByteArray("[Paths]\nPrefix = ..\nPlugins = plugins\n"));

    // Nothing that must come from the system is in the folder.
    QStringList system;
    for (const QString& name : QDir(game() + u"/lib"_s).entryList(QDir::Files))
        if (isSystemLibrary(name))
            system.append(name);
    QVERIFY2(system.isEmpty(), qPrintable(system.join(u' ')));
}

void TestCleanRoot::libraries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("runpath");
    QStringList files;
    // Every ELF file in the game folder becomes one row, named by its path relative to the folder.
    for (QDirIterator it(game(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (isElf(path))
            files.append(path.mid(game().size() + 1));
    }
    files.sort();
    QVERIFY(files.size() > 40);
    for (const QString& file : files) {
        // The expected RUNPATH points at the game folder's lib/ from where the file lies. A plugin
        // in plugins/platforms gets $ORIGIN/../../lib, and a file in lib/ gets $ORIGIN.
        QString runpath = u"$ORIGIN"_s;
        if (file == u"KelvaroSetup"_s || file == u"Tympanel"_s)
            runpath = u"$ORIGIN/lib"_s;
        else if (file == u"update/update"_s)
            runpath = u"$ORIGIN/../lib"_s;
        else if (file.startsWith(u"plugins/"_s))
            runpath = u"$ORIGIN/../../lib"_s;
        QTest::newRow(qPrintable(file)) << file << runpath;
    }
}

// Each program, library and plugin of the folder finds every library it links inside the root: those
// it links are in the folder's lib/, through its RUNPATH, or among those the system provides.
void TestCleanRoot::libraries()
{
    QFETCH(QString, file);
    QFETCH(QString, runpath);
    const QString path = game() + u'/' + file;
    const DynamicSection section = dynamicSection(path);
    // First a static check of the dynamic section. Then ldd, run inside the root as a player
    // would, must resolve every library.
    QVERIFY(section.read);
    QCOMPARE(section.runpath, runpath);
    for (const QString& name : section.needed)
        QVERIFY2(QFileInfo(game() + u"/lib/"_s + name).isFile() || isSystemLibrary(name),
            qPrintable(name + u" is neither in lib/ nor left to the system"_s));

    const std::unique_ptr<QProcess> ldd
        = startInRoot(m_root.path(), u"/"_s, u"/usr/bin/ldd"_s, { inside(path) }, playerEnvironment());
    ldd->setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(ldd->waitForFinished(30000));
    const QString listed = QString::fromUtf8(ldd->readAll());
    QVERIFY2(ldd->exitCode() == 0 && !listed.contains(u"not found"_s), qPrintable(listed));
    // Each library that the folder brings is found in the folder, never a copy that the root has.
    QMap<QString, QString> found;
    // Matches lines such as "libQt6Core.so.6 => /path (0x...)". Lines without "=>", such as the
    // loader's, are skipped.
    static const QRegularExpression resolved(u"^\\s*(\\S+) => (\\S+) \\("_s);
    for (const QString& line : listed.split(u'\n'))
        if (const QRegularExpressionMatch m = resolved.match(line); m.hasMatch())
            found.insert(m.captured(1), QDir::cleanPath(m.captured(2)));
    for (const QString& name : section.needed)
        if (!isSystemLibrary(name))
            QCOMPARE(found.value(name), inside(game()) + u"/lib/"_s + name);
}

// The launcher opens on the root's Vulkan device, and Exit writes pref with that device's key.
void TestCleanRoot::launcherRunsAndSaves()
{
    const QString pref = game() + u"/pref"_s;
    // Removing pref first makes the checks below read only what this run wrote.
    QFile::remove(pref);
    const std::unique_ptr<QProcess> launcher = startProgram(u"KelvaroSetup"_s, game(), playerEnvironment());
    const QString window = windowOf(*launcher);
    QVERIFY2(!window.isEmpty(), "the launcher shows no window");
    QVERIFY(platformFromGameFolder(*launcher));
    QVERIFY(click(window, 52, 192)); // Exit
    QCOMPARE(endProcess(*launcher, 20000), 0);
    const QByteArray written = contentOf(pref);
    // A 12-byte head and 36 more bytes. Bytes 8 to 11 hold 36 as a little-endian 32-bit value
    // (0x24), the size of what follows the head.
    QCOMPARE(written.size(), 12 + 36);
    QCOMPARE(written.mid(8, 4), QByteArray("\x24\x00\x00\x00", 4));
}

void TestCleanRoot::soundBrowserPlays_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("frequency");
    // Each row gives the file to play and the frequency expected back from SDL's output.
    QTest::newRow("WAV") << u"tone.wav"_s << 440.0;
    QTest::newRow("Ogg Vorbis, through libvorbisfile") << u"tone.ogg"_s << 550.0;
    QTest::newRow("FLAC, through libFLAC") << u"tone.flac"_s << 660.0;
    QTest::newRow("MP3, through libmpg123") << u"tone.mp3"_s << 770.0;
}

// Tympanel plays each kind of sound through SDL's disk driver, whose output the test reads.
void TestCleanRoot::soundBrowserPlays()
{
    QFETCH(QString, file);
    QFETCH(double, frequency);
    // The sounds folder lies under m_work, so Tympanel can open it from inside the root. Its path
    // is also the program's working folder.
    QTemporaryDir sounds(m_work->path() + u"/sounds-XXXXXX"_s);
    QVERIFY(sounds.isValid());
    const QString sound = sounds.filePath(file);
    // WAV is written directly. The other formats need sox, and their rows skip without it.
    if (file.endsWith(u".wav"_s)) {
        QVERIFY(tones::writeWav(sound, frequency, 30));
    } else {
        if (!tones::soxAvailable())
            QSKIP("sox is not installed");
        QVERIFY(tones::writeWithSox(sound, frequency, 30));
    }
    const QString output = m_work->path() + u"/audio.raw"_s;
    QFile::remove(output);
    QProcessEnvironment environment = playerEnvironment();
    environment.insert(u"SDL_AUDIODRIVER"_s, u"disk"_s);
    // SDL's disk driver writes raw samples to this file, at its path inside the root.
    environment.insert(u"SDL_DISKAUDIOFILE"_s, inside(output));

    const std::unique_ptr<QProcess> browser = startProgram(u"Tympanel"_s, sounds.path(), environment);
    const QString window = windowOf(*browser);
    QVERIFY2(!window.isEmpty(), "Tympanel shows no window");
    QVERIFY(platformFromGameFolder(*browser));
    QVERIFY(click(window, 40, 79)); // the first row of the file list
    QVERIFY(click(window, 304, 88)); // Play
    // Waits up to 20 s for the first samples to appear.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(output).size() > 0, 20000);
    const QByteArray played = tones::DiskOutput(output).next();
    QVERIFY(!played.isEmpty());
    QVERIFY2(tones::peakOf(played) > 4000, qPrintable(QString::number(tones::peakOf(played))));
    const double heard = tones::frequencyOf(played);
    // Within 5% of the expected frequency: for 440 Hz, above 418 and below 462.
    QVERIFY2(qAbs(heard - frequency) < frequency * 0.05, qPrintable(QString::number(heard)));
    QVERIFY(click(window, 304, 264)); // Exit
    QCOMPARE(endProcess(*browser, 20000), 0);
}

// The updater in the root fetches an update from nginx on this machine, through its default connection
// with http_proxy pointing at nginx, which answers for the build's update host, and installs it.
void TestCleanRoot::updaterCompletesUpdate()
{
    const QString verTxt = game() + u"/update/ver.txt"_s;
    // The installed version is ver.txt's second line. trimmed() drops a trailing CR, so "1.4\r"
    // gives "1.4".
    const QList<QByteArray> lines = contentOf(verTxt).split('\n');
    const QByteArray installed = lines.value(1).trimmed();
    QVERIFY(!installed.isEmpty());
    // A version the updater must see as newer, e.g. "1.4" becomes "1.4.1".
    const QByteArray newer = installed + ".1";
    Nginx nginx;
    const QByteArray map(300000, 'M');
    const QByteArray readme = "Kelvaro Emberfold " + newer + "\r\n";
    QVERIFY(writeFile(nginx.root() + u"/projects/kelvaro/info.ver"_s,
        newer + " data\\forest.map readme.txt\r\n" + installed + "\r\n"));
    QVERIFY(writeFile(nginx.root() + u"/projects/kelvaro/data/forest.map"_s, map));
    QVERIFY(writeFile(nginx.root() + u"/projects/kelvaro/readme.txt"_s, readme));
    if (const QString why = nginx.start(); !why.isEmpty())
        QFAIL(qPrintable(why));
    // Creates the data folder in the game folder before the update writes into it.
    QVERIFY(QDir().mkpath(game() + u"/data"_s));

    QProcessEnvironment environment = playerEnvironment();
    environment.insert(u"http_proxy"_s, u"http://127.0.0.1:%1"_s.arg(nginx.port()));
    const std::unique_ptr<QProcess> updater
        = startProgram(u"update/update"_s, game() + u"/update"_s, environment);
    const QString window = windowOf(*updater);
    QVERIFY2(!window.isEmpty(), "the updater shows no window");
    QVERIFY(platformFromGameFolder(*updater));
    QVERIFY(click(window, 408, 36)); // UPDATE!
    // The update is complete once ver.txt's second line names the newer version. It waits up to 60
    // s.
    QTRY_VERIFY_WITH_TIMEOUT(contentOf(verTxt).split('\n').value(1).trimmed() == newer, 60000);
    QCOMPARE(contentOf(game() + u"/data/forest.map"_s), map);
    QCOMPARE(contentOf(game() + u"/readme.txt"_s), readme);
    // Zero milliseconds stops the updater at once, and its exit code is not checked.
    endProcess(*updater, 0);
}

void TestCleanRoot::missingPluginLibraryNamed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    // An empty folder runs the program from the game folder. The updater runs from update/.
    QTest::newRow("KelvaroSetup") << u"KelvaroSetup"_s << QString();
    QTest::newRow("Tympanel") << u"Tympanel"_s << QString();
    QTest::newRow("update") << u"update/update"_s << u"update"_s;
}

// A desktop without libICE.so.6, which Qt's X11 plugin links: each program names the plugin and the
// library rather than the display, which is there. The library is hidden by a copy of the root's library
// folder without it, made of hard links and bound over the folder in the test's own mount namespace.
void TestCleanRoot::missingPluginLibraryNamed()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    const QString libraries = m_root.path() + u"/usr/lib/x86_64-linux-gnu"_s;
    const QString copy = m_work->path() + u"/lib-without-ice"_s;
    // The copy is made once per run and reused by every row. cp -al makes hard links, so nothing
    // is duplicated.
    if (!QFileInfo::exists(copy)) {
        QProcess cp;
        cp.setProcessChannelMode(QProcess::MergedChannels);
        cp.start(u"cp"_s, { u"-al"_s, u"--"_s, libraries, copy });
        QVERIFY(cp.waitForFinished(60000));
        QVERIFY2(cp.exitCode() == 0, cp.readAll().constData());
        for (const QString& name : QDir(copy).entryList({ u"libICE.so.6*"_s }, QDir::Files | QDir::System))
            QVERIFY(QFile::remove(copy + u'/' + name));
    }
    // A local Mounts, so the bind is undone when the row ends, also when it fails.
    Mounts hidden;
    if (const QString why = hidden.bind(copy, libraries); !why.isEmpty())
        QFAIL(qPrintable(why));

    QProcessEnvironment environment = playerEnvironment();
    // Removing QT_DEBUG_PLUGINS keeps plugin debugging output out of stderr, which must hold only
    // the program's one line.
    environment.remove(u"QT_DEBUG_PLUGINS"_s);
    const std::unique_ptr<QProcess> started
        = startInRoot(m_root.path(), inside(folder.isEmpty() ? game() : game() + u'/' + folder),
            inside(game() + u'/' + program), {}, environment);
    // Standard error is read separately, since the default channel mode keeps it apart from
    // standard output.
    QVERIFY(started->waitForFinished(30000));
    const QByteArray error = started->readAllStandardError();
    QCOMPARE(started->exitStatus(), QProcess::NormalExit);
    QCOMPARE(started->exitCode(), 1);
    QCOMPARE(error,
        QFileInfo(program).fileName().toUtf8()
            + ": the display plugin xcb cannot load: libICE.so.6: cannot open shared object file: No such "
              "file or directory\n");
}

int main(int argc, char** argv)
{
    // Before any thread starts: from here on, mounts are this process's own and vanish with it, also
    // when it is killed.
    QString skip;
    // Without root the tests still start, and initTestCase skips them with this reason.
    if (::geteuid() != 0) {
        skip = u"chroot and mounts need root"_s;
    } else if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "no mount namespace of the test's own: %s\n", std::strerror(errno));
        return 1;
    }
    QCoreApplication app(argc, argv);
    // The suite comes from KELVARO_CLEANROOT_SUITE, with bookworm as the default.
    const QString suite = qEnvironmentVariable("KELVARO_CLEANROOT_SUITE", u"bookworm"_s);
    TestCleanRoot test(skip, suite);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cleanroot.moc"
