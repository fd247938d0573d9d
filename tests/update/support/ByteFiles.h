#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Files written and read whole, by a path as text or as the file system's bytes.
// The lowercase hex SHA-256 of bytes, as patch names carry it.
QByteArray sha256Hex(const QByteArray& bytes);

// Writes bytes to an absolute path, making folders as needed.
void writeFileAt(const QString& path, const QByteArray& bytes);

// The same for a path given as the file system's bytes, never decoded.
void writeBytesAt(const QByteArray& path, const QByteArray& bytes);
// The bytes of the file at the path's bytes; "<missing>" when it cannot be read.
QByteArray readBytesAt(const QByteArray& path);
// Every file below the folder at the path's bytes: its path relative to the folder, as bytes, and its bytes.
QMap<QByteArray, QByteArray> byteSnapshot(const QByteArray& folder);
// The names in the folder at the path's bytes, sorted.
QList<QByteArray> byteEntries(const QByteArray& folder);
// Removes the folder at the path's bytes with everything below it; QTemporaryDir decodes the names it
// removes, and so cannot remove names that are not UTF-8.
void removeByteTree(const QByteArray& folder);
