#pragma once

#include <QByteArray>
#include <QList>

// Files named by bytes, for names that are not UTF-8 (which QFile cannot name).
namespace files {

// Writes the contents to a new or emptied file; false on any failure.
bool write(const QByteArray& path, const QByteArray& contents);
// The whole file; empty when it cannot be read.
QByteArray read(const QByteArray& path);
bool makeFolder(const QByteArray& path);
// Whether anything (a link included) is at the path.
bool exists(const QByteArray& path);
// Removes the folder and everything in it, never following a link; for names QDir cannot remove.
bool removeTree(const QByteArray& folder);
// Every entry of the folder but "." and "..", sorted by bytes.
QList<QByteArray> entries(const QByteArray& folder);

} // namespace files
