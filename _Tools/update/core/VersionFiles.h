#pragma once

#include "core/Byte.h"

class FileSystem;

#include <QByteArray>
#include <QString>
#include <array>

// Reads 8-bit text lines: a line ends at CR and an LF right behind it is skipped; an LF alone is text.
class LineReader {
public:
    explicit LineReader(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    bool atEnd() const { return m_pos >= m_bytes.size(); }
    // Throws RunError::readPastEnd() at the end of the bytes.
    QString readLine();

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

// The relative paths that info.ver lists for fetching, in slots 1 to fetchCount; slot 0 is never used,
// so at most 20 paths.
struct FetchList {
    std::array<QString, 21> entries {};
    Byte fetchCount;
};

// The whole of a file; a missing file is a file-not-found error, any other failure a file access error.
QByteArray readWholeFile(const QString& path);

// The second line of the ver.txt at path.
QString readVerTxt(const QString& path);

// Replaces the ver.txt at path so that it names newestVersion. The old file stays whole until the new one
// is on the disk. A ver.txt that has gone since start-up is a file-not-found error.
void rewriteVerTxt(FileSystem& files, const QString& path, const QString& newestVersion);

// The paths that the info.ver at path lists above installedVersion. newestVersion becomes the version of
// the first line unless that line is the installed version. A UTF-8 byte-order mark is not part of it.
FetchList parseInfoFile(const QString& path, const QString& installedVersion, QString& newestVersion);
