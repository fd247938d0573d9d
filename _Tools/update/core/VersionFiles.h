#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class FileSystem;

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

// The relative paths that info.ver lists for fetching, each target in the game folder once, in the order of
// first appearance. When refusal is set, info.ver is not taken and entries is empty.
struct FetchList {
    QStringList entries;
    QString refusal;
};

// The most different paths an info.ver may list: far above any release.
constexpr int fetchListLimit = 100000;

// The one entry a relative path stands for: "\" and "/" alike, empty and "." components left out.
QString targetKey(const QString& path);

// The most a ver.txt or an info.ver may hold: a fetched info.ver is bounded well below it.
constexpr qint64 versionFileLimit = 16 << 20;

// The whole of a file of at most versionFileLimit bytes; a missing file is a file-not-found error, any
// other failure a file access error.
QByteArray readWholeFile(FileSystem& files, const QByteArray& path);

// The second line of ver.txt's bytes.
QString readVerTxtBytes(const QByteArray& bytes);
// The second line of the ver.txt at path.
QString readVerTxt(FileSystem& files, const QByteArray& path);

// Replaces the ver.txt at path so that it names newestVersion. The old file stays whole until the new one
// is on the disk. A ver.txt that has gone since start-up is a file-not-found error.
void rewriteVerTxt(FileSystem& files, const QByteArray& path, const QString& newestVersion);

// The paths that info.ver's bytes list above installedVersion. newestVersion becomes the version of the
// first line unless that line is the installed version. A UTF-8 byte-order mark is not part of it. An empty
// line or path, an LF alone and more than fetchListLimit paths are refusals; an empty file is an error.
FetchList parseInfoBytes(QByteArray bytes, const QString& installedVersion, QString& newestVersion);
// The same for the info.ver at path.
FetchList parseInfoFile(
    FileSystem& files, const QByteArray& path, const QString& installedVersion, QString& newestVersion);
