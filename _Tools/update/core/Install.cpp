/*
 * Puts a release's staged copies in place of their targets in the game folder. installAll logs the
 * start, then has makeMissingFolders make every folder the fetched entries need and check each
 * target's place before anything is installed. It then resolves each entry's target again, skips
 * and logs those outside the game folder or inside the staging folder, and installs the rest with
 * installFile. installFile renames the staged copy over the target, or falls back to copyOver
 * across file systems. Finally it removes fetched staged copies and flushes each touched folder
 * once. GameInstall's methods share its FileSystem, AppFolder and RunReport.
 */
#include "core/Install.h"

#include "core/FileSystem.h"
#include "core/PathNames.h"
#include "core/Paths.h"
#include "core/RunError.h"
#include "core/RunReport.h"
#include "core/SafeFiles.h"
#include "core/UpdatePlan.h"

namespace {

// The staged copy written whole to a temporary file beside target, flushed, then renamed over target.
void copyOver(const QByteArray& staged, const QByteArray& target, unsigned permissions, FileSystem& files)
{
    // One error value is reused through the copy. Each later step runs only while no earlier one
    // has failed, so the first failure is the one thrown.
    SystemError error;
    const FileSystem::Handle source = files.openFile(staged, error);
    if (error.failed())
        throw RunError::fileAccess(
            readablePath(staged) + QStringLiteral(" (") + error.reason + QLatin1Char(')'));
    const QByteArray temporary = temporaryFor(target);
    if (error = files.removeFile(temporary); error.failed()) {
        files.close(source);
        throwFileFailure(error, temporary);
    }
    const FileSystem::Handle handle = files.createFile(temporary, error);
    if (error.failed()) {
        files.close(source);
        throwFileFailure(error, temporary);
    }
    // A 1 MiB buffer, left unfilled because each read overwrites the bytes it returns.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        SystemError readError;
        const qint64 got = files.read(source, chunk.data(), chunk.size(), readError);
        // A read failure closes both handles and drops the partial temporary. It names the staged
        // file, not the target.
        if (got < 0) {
            files.close(source);
            files.close(handle);
            files.removeFile(temporary);
            throw RunError::fileAccess(
                readablePath(staged) + QStringLiteral(" (") + readError.reason + QLatin1Char(')'));
        }
        if (got == 0)
            break;
        error = files.write(handle, chunk.constData(), got);
        // The handle is closed here, and the source after the loop. The failed error skips every
        // later step and reaches the final block, which removes the temporary and names the
        // target.
        if (error.failed()) {
            files.close(handle);
            break;
        }
    }
    files.close(source);
    // The data is flushed before the rename, so the target never shows a name whose bytes are not
    // yet on the disk.
    if (!error.failed())
        error = files.syncAndClose(handle);
    // A zero permissions value means the target did not exist, so the temporary keeps the mode it
    // was created with.
    if (!error.failed() && permissions)
        error = files.setPermissions(temporary, permissions);
    if (!error.failed())
        error = files.rename(temporary, target);
    if (error.failed()) {
        files.removeFile(temporary);
        throwFileFailure(error, target);
    }
}

}

void installFile(const QByteArray& staged, const QByteArray& target, FileSystem& files)
{
    using Type = FileStatus::Type;
    // Links are kept for the staged copy, so it must be a regular file itself. The target's folder
    // and the target itself are looked at through links.
    if (files.status(staged, FileSystem::Links::Kept).type != Type::File)
        throw RunError::fileNotFound();
    if (files.status(folderOf(target), FileSystem::Links::Followed).type != Type::Folder)
        throw RunError::pathNotFound();
    const FileStatus old = files.status(target, FileSystem::Links::Followed);
    if (old.type == Type::Folder)
        throw RunError::fileAccess();

    // A copy left beside the target by an earlier run that was cut off.
    check(files.removeFile(temporaryFor(target)), temporaryFor(target));
    // The staged copy takes the old target's permissions before the rename, so the file that
    // appears at the target already has them.
    const unsigned permissions = old.type == Type::Missing ? 0 : old.permissions;
    if (permissions)
        check(files.setPermissions(staged, permissions), staged);
    // The staged copy lies in the game's folder tree: it can be renamed over the target, which the system
    // does in one step. Another file system gets a copy beside the target instead.
    const SystemError error = files.rename(staged, target);
    // Only a cross-device refusal falls back to copying. Any other rename failure is thrown by
    // check.
    if (error.kind == SystemError::Kind::CrossDevice)
        copyOver(staged, target, permissions, files);
    else
        check(error, target);
}

QByteArrayList makeFoldersFor(const QByteArray& target, FileSystem& files)
{
    using Type = FileStatus::Type;
    QByteArrayList missing;
    const QByteArray existing = nearestFolderOf(target, files);
    // Walks up from the target's folder to the nearest existing one, prepending so the list runs
    // outermost first. For example, target a/b/c/f with only a present gives [a/b, a/b/c].
    for (QByteArray folder = folderOf(target); folder != existing; folder = folderOf(folder))
        missing.prepend(folder);
    for (const QByteArray& folder : std::as_const(missing)) {
        check(files.makeFolder(folder), folder);
        // Made here, not found: a link put in its place since is not followed.
        if (files.status(folder, FileSystem::Links::Kept).type != Type::Folder)
            throw RunError::pathNotFound(readablePath(folder));
        // Flushing the parent records the new folder's entry in it.
        check(files.syncFolder(folderOf(folder)), folderOf(folder));
    }
    // When nothing was missing, this is the only check that the target's folder is a folder.
    if (files.status(folderOf(target), FileSystem::Links::Followed).type != Type::Folder)
        throw RunError::pathNotFound(readablePath(folderOf(target)));
    return missing;
}

std::optional<QByteArray> GameInstall::targetOf(const QString& entry) const
{
    const std::optional<QByteArray> target = installTarget(m_app.path(), entry, m_files);
    // A target inside the staging folder counts as no target, as one outside the game folder does.
    if (!target || inStagingFolder(*target))
        return std::nullopt;
    return target;
}

void GameInstall::makeMissingFolders(const QList<PlannedEntry>& entries) const
{
    // The game folder is the parent of the updater's folder, resolved so made folders can be
    // logged relative to it.
    const std::optional<QByteArray> game = m_files.realPath(m_app.path() + "/..");
    if (!game)
        return;
    for (const PlannedEntry& entry : entries) {
        // Only fetched entries get folders; the others have no target here.
        const std::optional<QByteArray> target = entry.fetched() ? targetOf(entry.entry) : std::nullopt;
        if (!target)
            continue;
        for (QByteArray made : makeFoldersFor(*target, m_files)) {
            // Strips the game folder and its slash, then uses backslashes for the log. For
            // example, game "/g" and made "/g/data/maps" log "data\maps".
            made = made.mid(game->size() + (game->endsWith('/') ? 0 : 1));
            m_report.appendStatus(QStringLiteral("Made folder ") + readablePath(made.replace('/', '\\')));
        }
        // A folder where a file is to go fails here, before any install, rather than partway
        // through installAll.
        if (m_files.status(*target, FileSystem::Links::Followed).type == FileStatus::Type::Folder)
            throw RunError::fileAccess();
    }
}

void GameInstall::installAll(const QList<PlannedEntry>& entries, const QByteArrayList& stagedCopies) const
{
    m_report.appendStatus(QStringLiteral("Updating......."));
    makeMissingFolders(entries);
    QByteArrayList renamedInto;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PlannedEntry& entry = entries.at(i);
        // The same two rejections as targetOf, looked up directly so the log can say which one
        // applies.
        const std::optional<QByteArray> target = installTarget(m_app.path(), entry.entry, m_files);
        if (!target) {
            m_report.appendStatus(QStringLiteral("Skipped ") + entry.entry
                + QStringLiteral(": it would lie outside the game folder."));
        } else if (inStagingFolder(*target)) {
            m_report.appendStatus(QStringLiteral("Skipped ") + entry.entry
                + QStringLiteral(": it would overwrite a file the updater is installing."));
        } else {
            installFile(stagedCopies.at(i), *target, m_files);
            if (const QByteArray folder = folderOf(*target); !renamedInto.contains(folder))
                renamedInto << folder;
        }
        // A rename has already moved the staged path away; after copyOver or a skip the staged
        // copy is still there.
        if (entry.fetched())
            check(m_files.removeFile(stagedCopies.at(i)), stagedCopies.at(i));
    }
    // Each install is a rename: on the disk once its folder is.
    for (const QByteArray& folder : std::as_const(renamedInto))
        check(m_files.syncFolder(folder), folder);
}

bool GameInstall::inStagingFolder(const QByteArray& target) const
{
    const std::optional<QByteArray> staging = m_files.realPath(m_app.staging());
    // A folder still to be made lies where its nearest existing parent does.
    const std::optional<QByteArray> folder = m_files.realPath(nearestFolderOf(target, m_files));
    // Both sides are resolved, so links cannot hide the staging folder. The appended '/' keeps a
    // sibling such as "staging2" from matching "staging".
    return staging && folder && (*folder == *staging || folder->startsWith(*staging + '/'));
}
