#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class FileSystem;

// The updater's own folder and the files it keeps there: each path is built here alone.
class AppFolder {
public:
    explicit AppFolder(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }
    QString verTxt() const { return m_path + QStringLiteral("/ver.txt"); }
    QString infoFile() const { return m_path + QStringLiteral("/info.ver"); }
    // Where downloads wait for their install, one numbered subfolder per entry.
    QString staging() const { return m_path + QStringLiteral("/.staging"); }
    // Held by the one updater at work on this game folder.
    QString lockFile() const { return m_path + QStringLiteral("/.update.lock"); }

    // Makes the folder the current directory, as the updater has always run there; a path-not-found
    // error when it cannot be.
    void makeCurrent() const;

private:
    QString m_path;
};

// The file-name part of a relative path: the text after its last "\" or "/", its last character never
// looked at, so a path that ends in a separator keeps it.
QString path2file(const QString& path);

// Where entry (relative to the game folder, the parent of appDir) is installed, or nothing when the
// entry has a ".." component or its final path, links resolved, lies outside the game folder.
std::optional<QString> installTarget(const QString& appDir, const QString& entry);

// serverBaseUrl followed by entry, each byte of the entry outside the unreserved set percent-encoded.
QUrl entryUrl(const QString& serverBaseUrl, const QString& entry);

// Puts the staged copy, already on the disk, in place of target so that target holds, at every moment,
// either its old bytes or all the new ones; target keeps its permissions. The staged copy is moved where
// it can be, else copied to a temporary file beside target first. The caller flushes target's folder.
// Throws: a missing staged copy is file-not-found, a missing folder path-not-found, a failure of the
// system names the file and its reason.
void installFile(const QString& staged, const QString& target, FileSystem& files);
