#pragma once

#include "UpdaterState.h"

#include <QByteArray>
#include <QString>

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

// The whole of a file; a missing file is a file-not-found error, any other failure a file access error.
QByteArray readWholeFile(const QString& path);

// The second line of "ver.txt" in the current directory.
QString readVerTxt();

// Replaces "ver.txt" in the current directory so that it names newestVersion. The old file stays whole
// until the new one is complete. A "ver.txt" that has gone since start-up is a file-not-found error.
void rewriteVerTxt(UpdaterState& state);

// Reads appDir/info.ver into fetchList, fetchCount and newestVersion.
void parseInfoFile(UpdaterState& state, const QString& appDir);
