#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <optional>

class FileSystem;

// Puts the staged copy, already on the disk, in place of target so that target holds, at every moment,
// either its old bytes or all the new ones; target keeps its permissions. The staged copy is moved where
// it can be, else copied to a temporary file beside target first. The caller flushes target's folder.
// Throws: a missing staged copy is file-not-found, a missing folder path-not-found, a failure of the
// system names the file and its reason.
void installFile(const QByteArray& staged, const QByteArray& target, FileSystem& files);

// Makes the folders that target's folder lacks, from the nearest one that is there down, each made where
// nothing is (never through a link), checked to be a folder of its own and flushed into its parent.
// Returns the folders made, in the order made. Throws as installFile does, and path-not-found when what
// is there in place of target's folder is no folder.
QByteArrayList makeFoldersFor(const QByteArray& target, FileSystem& files);

class AppFolder;
class RunReport;
struct PlannedEntry;

// A run's install into the game folder, the parent of the updater's folder: which target each entry has,
// the folders a release adds, and the staged copies put in place.
class GameInstall {
public:
    GameInstall(FileSystem& files, const AppFolder& app, RunReport& report)
        : m_files(files)
        , m_app(app)
        , m_report(report)
    {
    }

    // Where entry is installed; nothing when it is not: outside the game folder, or into the staging
    // folder, where it would replace another entry's staged copy before its install.
    std::optional<QByteArray> targetOf(const QString& entry) const;
    // The folders that a release adds are made, and each target's place checked, before the first install,
    // so that a failure leaves nothing installed.
    void makeMissingFolders(const QList<PlannedEntry>& entries) const;
    // Puts each fetched entry's staged copy (stagedCopies[i] for entries[i]) in place, each folder flushed
    // once; an entry skipped is named in the log.
    void installAll(const QList<PlannedEntry>& entries, const QByteArrayList& stagedCopies) const;

private:
    bool inStagingFolder(const QByteArray& target) const;

    FileSystem& m_files;
    const AppFolder& m_app;
    RunReport& m_report;
};
