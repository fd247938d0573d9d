#pragma once

#include "core/PathNames.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class FileSystem;

// The updater's own folder and the files it keeps there, as the file system's bytes: each path is built
// here alone.
class AppFolder {
public:
    // An empty path stands for a folder the system did not name; making it current fails.
    explicit AppFolder(QByteArray path)
        : m_path(std::move(path))
    {
    }

    const QByteArray& path() const { return m_path; }
    QByteArray verTxt() const { return m_path + "/ver.txt"; }
    QByteArray infoFile() const { return m_path + "/info.ver"; }
    // Where downloads wait for their install, one numbered subfolder per entry.
    QByteArray staging() const { return m_path + "/.staging"; }
    // Held by the one updater at work on this game folder.
    QByteArray lockFile() const { return m_path + "/.update.lock"; }
    // The signed time of the newest list of the maker's that this game folder accepted.
    QByteArray acceptedList() const { return m_path + "/.signed-list"; }

    // Makes the folder the current directory, as the updater has always run there; a path-not-found
    // error when it cannot be.
    void makeCurrent(FileSystem& files) const;

private:
    QByteArray m_path;
};

// The file-name part of a relative path: the text after its last "\" or "/", its last character never
// looked at, so a path that ends in a separator keeps it.
QString path2file(const QString& path);

// Where entry (relative to the game folder, the parent of appDir) is installed, or nothing when the
// entry has a ".." component or its final path, links resolved, lies outside the game folder. The
// entry's 8-bit characters are its bytes, joined to the game folder's bytes as they are.
std::optional<QByteArray> installTarget(const QByteArray& appDir, const QString& entry, FileSystem& files);

// serverBaseUrl followed by entry, each byte of the entry outside the unreserved set percent-encoded;
// nothing for an entry with a ".." component (either separator), which could name a file above the base.
std::optional<QUrl> entryUrl(const QString& serverBaseUrl, const QString& entry);
