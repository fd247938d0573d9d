/*
 * Builds a minimal Debian root for the tests, keeps it in a cache, and provides helpers to mount
 * into it and to run programs chrooted there. prepare takes the cache's lock, finds the host's
 * bookworm mirror, and reuses the existing root when its stamp matches. Otherwise it runs
 * debootstrap into root.new, mounts proc there, and runs apt-get update, install and clean through
 * chroot. It then unmounts, renames the folder to root and writes the stamp last. Every tool
 * started through runLogged appends to one log, and a failure message ends with that log's last 15
 * lines.
 */
#include "support/CleanRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An unreadable or missing file gives an empty array, so a missing stamp never equals a built
// stamp, which is never empty.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Success needs every byte written, a flush, and no error after close. The comma expression closes
// the file before its error is read.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.flush() && (file.close(), file.error() == QFile::NoError);
}

QString lastLines(const QString& log)
{
    const QList<QByteArray> lines = fileContents(log).trimmed().split('\n');
    return QString::fromLocal8Bit(lines.mid(std::max<qsizetype>(0, lines.size() - 15)).join('\n'));
}

// Runs a tool with its output appended to `log`; why not, when it fails.
QString runLogged(const QString& program, const QStringList& arguments, const QString& log, int milliseconds,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(log, QIODevice::Append);
    // Runs in the child before exec: if the test process dies, the tool gets SIGKILL instead of
    // running on.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return program + u" could not be started: "_s + process.errorString();
    // On timeout the tool is killed and reaped for up to 10 s. The message gives whole seconds, so
    // 20 * 60 * 1000 ms reads "1200 s".
    if (!process.waitForFinished(milliseconds)) {
        process.kill();
        process.waitForFinished(10000);
        return program + u' ' + arguments.join(u' ')
            + u" did not end in %1 s; its log:\n"_s.arg(milliseconds / 1000) + lastLines(log);
    }
    // A crash and a nonzero exit code both count as failure. Only the empty string means success.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + u' ' + arguments.join(u' ') + u" failed; its log:\n"_s + lastLines(log);
    return {};
}

// Removes a tree without crossing into anything mounted below it.
void removeTree(const QString& path)
{
    // --one-file-system keeps rm out of the proc or socket folders mounted inside the tree. "--"
    // keeps a path that starts with '-' from being read as an option. rm's result is not checked.
    if (!QFileInfo::exists(path))
        return;
    QProcess rm;
    rm.start(u"rm"_s, { u"-rf"_s, u"--one-file-system"_s, u"--"_s, path });
    rm.waitForFinished(300000);
}

} // namespace

CleanRoot::CleanRoot(QString cache, QString suite)
    : m_cache(std::move(cache))
    , m_suite(std::move(suite))
{
}

CleanRoot::~CleanRoot() = default;

QStringList CleanRoot::desktopPackages(const QString& suite)
{
    // Any suite other than "trixie" gets the bookworm package names.
    const bool trixie = suite == u"trixie"_s;
    QStringList packages {
        // OpenGL, EGL and GLX, with Mesa behind them
        u"libgl1"_s,
        u"libegl1"_s,
        u"libgles2"_s,
        u"libopengl0"_s,
        u"libglx-mesa0"_s,
        u"libegl-mesa0"_s,
        u"libgl1-mesa-dri"_s,
        u"libgbm1"_s,
        u"libdrm2"_s,
        // Vulkan's loader and Mesa's drivers
        u"libvulkan1"_s,
        u"mesa-vulkan-drivers"_s,
        // X11 and xcb clients
        u"libx11-6"_s,
        u"libx11-xcb1"_s,
        u"libxau6"_s,
        u"libxdmcp6"_s,
        u"libxext6"_s,
        u"libxrender1"_s,
        u"libxi6"_s,
        u"libxfixes3"_s,
        u"libxrandr2"_s,
        u"libxcursor1"_s,
        u"libsm6"_s,
        u"libice6"_s,
        u"libxcb1"_s,
        u"libxcb-glx0"_s,
        u"libxcb-randr0"_s,
        u"libxcb-render0"_s,
        u"libxcb-shape0"_s,
        u"libxcb-shm0"_s,
        u"libxcb-sync1"_s,
        u"libxcb-xfixes0"_s,
        u"libxcb-xkb1"_s,
        u"libxcb-dri2-0"_s,
        u"libxcb-dri3-0"_s,
        u"libxcb-present0"_s,
        // Wayland clients
        u"libwayland-client0"_s,
        u"libwayland-cursor0"_s,
        u"libwayland-egl1"_s,
        u"libwayland-server0"_s,
        // fonts
        u"libfontconfig1"_s,
        u"libfreetype6"_s,
        u"libharfbuzz0b"_s,
        u"libfribidi0"_s,
        u"libexpat1"_s,
        // sound and the session bus
        trixie ? u"libasound2t64"_s : u"libasound2"_s,
        u"libpulse0"_s,
        u"libdbus-1-3"_s,
        // certificates for secure downloads
        u"ca-certificates"_s,
    };
    if (!trixie)
        packages.append(u"libxss1"_s);
    return packages;
}

QString CleanRoot::aptMirror()
{
    // deb822 sources first, as Debian 12 writes them, then the one-line format.
    QStringList files;
    // The deb822 files are read in sorted name order, so the first match is the same from run to
    // run.
    QDirIterator it(u"/etc/apt/sources.list.d"_s, { u"*.sources"_s }, QDir::Files);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    for (const QString& file : files) {
        const QString text = QString::fromUtf8(fileContents(file));
        // Each blank-line-separated stanza is one source. The first stanza whose Suites list holds
        // bookworm gives its first URI, because \S+ stops at whitespace.
        for (const QString& block : text.split(QRegularExpression(u"\\n\\s*\\n"_s))) {
            const QRegularExpression uris(u"^URIs:\\s*(\\S+)"_s, QRegularExpression::MultilineOption);
            const QRegularExpression suites(u"^Suites:(.*)$"_s, QRegularExpression::MultilineOption);
            const QRegularExpressionMatch uri = uris.match(block);
            const QRegularExpressionMatch suite = suites.match(block);
            if (uri.hasMatch() && suite.hasMatch()
                && suite.captured(1).split(u' ', Qt::SkipEmptyParts).contains(u"bookworm"_s))
                return uri.captured(1);
        }
    }
    // The one-line fallback: the first "deb" line for bookworm, with an optional "[...]" options
    // group skipped before the URI.
    const QRegularExpression line(
        u"^\\s*deb\\s+(?:\\[[^]]*\\]\\s+)?(\\S+)\\s+bookworm\\s"_s, QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match
        = line.match(QString::fromUtf8(fileContents(u"/etc/apt/sources.list"_s)));
    return match.hasMatch() ? match.captured(1) : QString();
}

// Every failure returns its reason. An empty string means the root at path() is ready.
QString CleanRoot::prepare()
{
    if (!QDir().mkpath(m_cache))
        return u"cannot make "_s + m_cache;
    // Held while this lives: a second run of the test waits instead of sharing the root.
    m_lock = std::make_unique<QLockFile>(m_cache + u"/lock"_s);
    // With zero, age alone never marks the lock as stale, since a run may hold it for much longer
    // than the default.
    m_lock->setStaleLockTime(0);
    // Waits up to 30 minutes for another run to release the cache.
    if (!m_lock->tryLock(30 * 60 * 1000))
        return u"another test holds "_s + m_lock->fileName();
    const QString mirror = aptMirror();
    if (mirror.isEmpty())
        return u"apt names no Debian 12 (bookworm) mirror in /etc/apt"_s;
    // The stamp records the suite, the variant, the mirror and the package list, one per line.
    // Changing any of them makes the next prepare rebuild the root.
    const QByteArray stamp = m_suite.toUtf8() + " minbase\n" + mirror.toUtf8() + '\n'
        + desktopPackages(m_suite).join(u' ').toUtf8() + '\n';
    const QString stampFile = m_cache + u"/root.stamp"_s;
    // Reuse needs both a populated root and a matching stamp. The stamp is written only after the
    // rename, so a root whose build was interrupted never matches.
    if (QFileInfo(path() + u"/usr/bin/ldd"_s).exists() && fileContents(stampFile) == stamp) {
        // What an earlier run that was killed left in the root's /tmp.
        for (const QString& left : QDir(path() + u"/tmp"_s).entryList({ u"kelvaro-*"_s }, QDir::Dirs))
            removeTree(path() + u"/tmp/"_s + left);
        return {};
    }

    // Made beside the cache's root and moved into place only when whole.
    QFile::remove(stampFile);
    removeTree(path());
    const QString fresh = m_cache + u"/root.new"_s;
    removeTree(fresh);
    const QString log = m_cache + u"/root.log"_s;
    QFile::remove(log);
    if (QString why = runLogged(
            u"debootstrap"_s, { u"--variant=minbase"_s, m_suite, fresh, mirror }, log, 20 * 60 * 1000);
        !why.isEmpty())
        return why;
    // If a later step returns early, the Mounts destructor unmounts proc from root.new.
    Mounts mounts;
    if (QString why = mounts.proc(fresh + u"/proc"_s); !why.isEmpty())
        return why;
    // Starts from an empty environment, so none of the host's variables reach the chrooted
    // apt-get. Noninteractive keeps package configuration from prompting.
    QProcessEnvironment environment;
    environment.insert(u"PATH"_s, u"/usr/sbin:/usr/bin:/sbin:/bin"_s);
    environment.insert(u"DEBIAN_FRONTEND"_s, u"noninteractive"_s);
    environment.insert(u"LANG"_s, u"C.UTF-8"_s);
    const QStringList apt { fresh, u"apt-get"_s, u"-q"_s, u"-o"_s, u"Acquire::Retries=3"_s };
    if (QString why
        = runLogged(u"chroot"_s, apt + QStringList { u"update"_s }, log, 10 * 60 * 1000, environment);
        !why.isEmpty())
        return why;
    if (QString why = runLogged(u"chroot"_s,
            apt + QStringList { u"install"_s, u"-y"_s, u"--no-install-recommends"_s }
                + desktopPackages(m_suite),
            log, 20 * 60 * 1000, environment);
        !why.isEmpty())
        return why;
    // Removes the downloaded package files from the root. A failure here is ignored.
    runLogged(u"chroot"_s, apt + QStringList { u"clean"_s }, log, 60000, environment);
    // Unmounts proc before root.new is renamed and kept.
    mounts.undo();
    // The rename comes before the stamp, so the stamp only ever describes a complete root.
    if (!QDir().rename(fresh, path()) || !writeFile(stampFile, stamp))
        return u"cannot keep the root in "_s + path();
    return {};
}

// Mounts proc with nosuid, nodev and noexec. The target is recorded only on success, so undo
// touches nothing that was not mounted.
QString Mounts::proc(const QString& target)
{
    if (::mount(
            "proc", QFile::encodeName(target).constData(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr)
        != 0)
        return u"cannot mount proc on %1: %2"_s.arg(target, QString::fromLocal8Bit(std::strerror(errno)));
    m_targets.append(target);
    return {};
}

// Creates the target folder first, then bind-mounts the source over it.
QString Mounts::bind(const QString& source, const QString& target)
{
    if (!QDir().mkpath(target))
        return u"cannot make "_s + target;
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(target).constData(), nullptr,
            MS_BIND, nullptr)
        != 0)
        return u"cannot bind %1 on %2: %3"_s.arg(
            source, target, QString::fromLocal8Bit(std::strerror(errno)));
    m_targets.append(target);
    return {};
}

// Unmounts the last target first, so a mount made inside an earlier one comes off before it. A
// busy mount is detached lazily instead. Emptying the list makes a second call, such as the
// destructor after an explicit undo, do nothing.
void Mounts::undo()
{
    while (!m_targets.isEmpty()) {
        const QByteArray target = QFile::encodeName(m_targets.takeLast());
        if (::umount2(target.constData(), 0) != 0)
            ::umount2(target.constData(), MNT_DETACH);
    }
}

// Encodes both paths before the fork, so the child only calls prctl, chroot and chdir. A failure
// in any of them ends the child with code 126 before the program runs. Because chroot happens
// first, the program path is resolved inside the root.
std::unique_ptr<QProcess> startInRoot(const QString& root, const QString& folder, const QString& program,
    const QStringList& arguments, const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    const QByteArray rootBytes = QFile::encodeName(root);
    const QByteArray folderBytes = QFile::encodeName(folder);
    // In the child, before the program starts: what chroot(8) does, and an end with the test.
    process->setChildProcessModifier([rootBytes, folderBytes] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::chroot(rootBytes.constData()) != 0
            || ::chdir(folderBytes.constData()) != 0)
            ::_exit(126);
    });
    process->start(program, arguments);
    return process;
}

// Waits `milliseconds`, then terminates and waits 5 s, then kills and waits 5 s. Any process that
// had to be stopped gives -1. With 0 a running process is stopped at once. A process that already
// ended gives its exit code, or -1 if it crashed.
int endProcess(QProcess& process, int milliseconds)
{
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(milliseconds)) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
