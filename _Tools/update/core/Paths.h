#pragma once

#include <QFileDevice>
#include <QString>
#include <QUrl>
#include <optional>

// The file-name part of a relative path: the text after its last "\" or "/", its last character never
// looked at, so a path that ends in a separator keeps it.
QString path2file(const QString& path);

// Where entry (relative to the game folder, the parent of appDir) is installed, or nothing when the
// entry has a ".." component or its final path, links resolved, lies outside the game folder.
std::optional<QString> installTarget(const QString& appDir, const QString& entry);

// serverBaseUrl followed by entry, each byte of the entry outside the unreserved set percent-encoded.
QUrl entryUrl(const QString& serverBaseUrl, const QString& entry);

// Puts the staged copy in place of target so that target holds, at every moment, either its old bytes
// or all the new ones; target keeps its permissions. The staged copy is moved where it can be. Throws: a
// missing staged copy is file-not-found, a missing folder path-not-found, anything else file access.
void installFile(const QString& staged, const QString& target);

// Flushes the file's data to the disk.
bool syncToDisk(const QString& path);

// Starts writing a range of an open file to the disk without waiting, so that a later syncToDisk has
// little left to do.
void startWriteBack(const QFileDevice& file, qint64 offset, qint64 length);
