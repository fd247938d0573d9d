/*
 * Makes a FAT32 or exFAT image and mounts it through a FUSE daemon for a test, then unmounts it
 * again. mount first checks unavailable, then lays out the image and mount point and formats the
 * image. It starts the daemon as a child that dies with the test and waits until /proc/self/mounts
 * shows the point. unmount reverses this, and a second call returns at once.
 */
#include "shared/FuseImage.h"

#include "shared/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a tool to its end with no input. When the tool cannot start, takes over 30 s, crashes or
// exits nonzero, it gives an error that includes the tool's standard error. Otherwise it gives
// empty and puts the trimmed standard output in output.
QString run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return program + u' ' + arguments.join(u' ') + u" failed: "_s
            + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return {};
}

// Looks for the point as a whole space-separated field, so /x/mount does not match a line for
// /x/mount2.
bool mounted(const QString& point)
{
    QFile mounts(u"/proc/self/mounts"_s);
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = ' ' + QFile::encodeName(point) + ' ';
    return mounts.readAll().contains(wanted);
}

} // namespace

QString FuseImage::unavailable(Kind kind)
{
    if (::geteuid() != 0)
        return u"FUSE mounts of image files need root here"_s;
    if (!QFileInfo::exists(u"/dev/fuse"_s))
        return u"no /dev/fuse"_s;
    const QStringList tools = kind == Kind::Fat32
        ? QStringList { u"mkfs.fat"_s, u"fusefat"_s }
        : QStringList { u"mkfs.exfat"_s, u"mount.exfat-fuse"_s, u"losetup"_s };
    // Each tool is looked for on PATH and then in /usr/sbin and /sbin, which PATH may leave out.
    // The first missing tool is named.
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()
            && QStandardPaths::findExecutable(tool, { u"/usr/sbin"_s, u"/sbin"_s }).isEmpty())
            return tool + u" is not installed"_s;
    return {};
}

void FuseImage::addKindRows()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("FAT32 (fusefat)") << Kind::Fat32;
    QTest::newRow("exFAT (exfat-fuse)") << Kind::ExFat;
}

QString FuseImage::mount(Kind kind)
{
    // Each call gets a new temporary folder; replacing the old object lets it remove its folder.
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        return u"cannot make a temporary folder"_s;
    return mount(kind, m_folder->path());
}

QString FuseImage::mount(Kind kind, const QString& folder)
{
    if (QString why = unavailable(kind); !why.isEmpty())
        return why;
    const QString image = folder + u"/disk.img"_s;
    const QString point = folder + u"/mount"_s;
    if (!QDir().mkpath(point))
        return u"cannot make "_s + point;
    QFile file(image);
    // Sparse: 40 MiB is the least FAT32 takes with 512-byte sectors.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !file.resize(40 << 20))
        return u"cannot make "_s + image;
    file.close();
    QString device = image;
    if (kind == Kind::Fat32) {
        if (QString why = run(u"mkfs.fat"_s, { u"-F"_s, u"32"_s, image }); !why.isEmpty())
            return why;
        // In the foreground, as this process's child: it ends with the test.
        m_daemon.setProgram(u"fusefat"_s);
        m_daemon.setArguments({ u"-f"_s, u"-o"_s, u"rw+"_s, image, point });
    } else {
        if (QString why = run(u"mkfs.exfat"_s, { image }); !why.isEmpty())
            return why;
        // exfat-fuse run by root mounts only a block device: a loop device of the image, detached as
        // soon as it is mounted, so that the system frees it once the file system is gone.
        QByteArray loop;
        if (QString why = run(u"losetup"_s, { u"--find"_s, u"--show"_s, image }, &loop); !why.isEmpty())
            return why;
        device = QString::fromLocal8Bit(loop);
        m_daemon.setProgram(u"mount.exfat-fuse"_s);
        m_daemon.setArguments({ u"-d"_s, device, point });
    }
    m_daemon.setStandardInputFile(QProcess::nullDevice());
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(folder + u"/fuse.log"_s);
    endWithTheTest(m_daemon);
    m_daemon.start();
    // Set before the wait so that unmount, called below on failure, acts on this point.
    m_point = point;
    // The wait also ends early when the daemon exits; the last mounted check tells a real mount
    // apart from that exit.
    const bool up = m_daemon.waitForStarted(10000)
        && QTest::qWaitFor([&] { return mounted(point) || m_daemon.state() != QProcess::Running; }, 10000)
        && mounted(point);
    // The loop device is detached whether or not the mount came up.
    if (kind == Kind::ExFat)
        run(u"losetup"_s, { u"--detach"_s, device });
    if (!up) {
        unmount();
        QFile log(folder + u"/fuse.log"_s);
        log.open(QIODevice::ReadOnly);
        return m_daemon.program() + u" did not mount "_s + image + u": "_s
            + QString::fromLocal8Bit(log.readAll()).trimmed();
    }
    return {};
}

void FuseImage::unmount()
{
    if (m_point.isEmpty())
        return;
    // A mount that plain umount refuses is detached lazily with -l.
    if (mounted(m_point) && !run(u"umount"_s, { m_point }).isEmpty())
        run(u"umount"_s, { u"-l"_s, m_point });
    // Waits up to 10 s for the daemon to end after the unmount and stops it when it has not.
    if (m_daemon.state() != QProcess::NotRunning && !m_daemon.waitForFinished(10000))
        stopProcess(m_daemon);
    // Cleared so that the destructor's call after an explicit unmount returns at once.
    m_point.clear();
}

bool ownMountNamespace()
{
    // Making every mount private, recursively, keeps the test's mounts from propagating to the
    // namespace it left.
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountsOfItsOwn()
{
    // Without root the test mounts nothing, so it needs no namespace and gets true.
    if (::geteuid() != 0 || ownMountNamespace())
        return true;
    std::fprintf(stderr, "no mount namespace of the test's own\n");
    return false;
}
