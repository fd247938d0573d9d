/*
 * Mounts a tmpfs of the given size on a folder by running the mount command, and remembers the
 * folder only when that succeeds. unmount and bytesFree both work on that remembered folder, so a
 * failed or missing mount leaves unmount doing nothing.
 */
#include "support/TmpfsMount.h"

#include <QProcess>
#include <QStorageInfo>

using namespace Qt::StringLiterals;

QString TmpfsMount::mount(const QString& folder, const QString& size)
{
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(u"mount"_s, { u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, folder });
    // A timeout after 10 s, a crash or a non-zero exit all count as failure. The merged channels
    // let the returned reason carry whatever mount printed on either stream.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        return u"cannot mount a tmpfs (root is needed): "_s
            + QString::fromLocal8Bit(mount.readAll()).trimmed();
    // Set only after success, so the destructor's unmount never runs umount on a folder that was
    // not mounted.
    m_folder = folder;
    return {};
}

void TmpfsMount::unmount()
{
    if (m_folder.isEmpty())
        return;
    // Lazily: a file still open in the test must not keep the mount behind.
    QProcess::execute(u"umount"_s, { u"-l"_s, m_folder });
    m_folder.clear();
}

qint64 TmpfsMount::bytesFree() const
{
    QStorageInfo storage(m_folder);
    // Asks the file system afresh, so space used since the last call is counted.
    storage.refresh();
    return storage.bytesFree();
}
