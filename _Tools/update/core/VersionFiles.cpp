#include "VersionFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString LineReader::readLine()
{
    if (atEnd())
        throw RunError::readPastEnd();
    qsizetype end = m_bytes.indexOf('\r', m_pos);
    if (end < 0)
        end = m_bytes.size();
    const QString line = QString::fromLatin1(m_bytes.mid(m_pos, end - m_pos));
    m_pos = end + 1;
    if (m_pos < m_bytes.size() && m_bytes.at(m_pos) == '\n')
        ++m_pos;
    return line;
}

QByteArray readWholeFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw RunError::fileNotFound();
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw RunError::fileAccess();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw RunError::fileAccess();
    return bytes;
}

QString readVerTxt()
{
    LineReader reader(readWholeFile(QStringLiteral("ver.txt")));
    QString version = reader.readLine();
    version = reader.readLine();
    return version;
}

void rewriteVerTxt(UpdaterState& state)
{
    const QFileInfo old(QStringLiteral("ver.txt"));
    if (!old.exists() || old.isDir())
        throw RunError::fileNotFound();
    QSaveFile file(QStringLiteral("ver.txt"));
    if (!file.open(QIODevice::WriteOnly))
        throw RunError::fileAccess();
    state.lineText = QStringLiteral("Please do not remove this line......");
    file.write(state.lineText.toLatin1() + "\r\n");
    state.lineText = state.newestVersion;
    file.write(state.lineText.toLatin1() + "\r\n");
    if (!file.commit())
        throw RunError::fileAccess();
}

void parseInfoFile(UpdaterState& s, const QString& appDir)
{
    s.fetchCount = Byte();
    LineReader reader(readWholeFile(appDir + QStringLiteral("/info.ver")));
    bool firstLine = true;
    for (;;) {
        s.lineText = reader.readLine();
        s.lineTokens = s.lineText.isEmpty() ? QStringList() : s.lineText.split(QLatin1Char(' '));
        s.lastToken = Byte::fromInt(s.lineTokens.size() - 1);
        if (s.lineTokens.at(0) == s.installedVersion)
            break;
        if (firstLine) {
            s.newestVersion = s.lineTokens.at(0);
            firstLine = false;
        }
        const Byte last = s.lastToken;
        for (s.itemIndex = Byte::fromInt(1); s.itemIndex <= last; ++s.itemIndex) {
            const QString& piece = s.lineTokens.at(s.itemIndex.value());
            bool listed = false;
            for (s.scanIndex = Byte::fromInt(1); s.scanIndex <= s.fetchCount; ++s.scanIndex) {
                if (s.fetchList.at(s.scanIndex.value()) == piece)
                    listed = true;
            }
            if (!listed) {
                s.fetchCount = Byte::fromInt(s.fetchCount.value() + 1);
                if (s.fetchCount.value() >= int(s.fetchList.size()))
                    throw RunError::indexOutOfRange();
                s.fetchList[s.fetchCount.value()] = piece;
            }
        }
        if (reader.atEnd())
            break;
    }
}
