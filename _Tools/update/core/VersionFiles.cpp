#include "core/VersionFiles.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/SafeFiles.h"

#include <QStringList>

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

QByteArray readWholeFile(FileSystem& files, const QByteArray& path)
{
    QByteArray bytes;
    const SystemError error = files.readFile(path, versionFileLimit, bytes);
    if (error.kind == SystemError::Kind::NotFound)
        throw RunError::fileNotFound();
    check(error, path);
    return bytes;
}

QString readVerTxtBytes(const QByteArray& bytes)
{
    LineReader reader(bytes);
    QString version = reader.readLine();
    version = reader.readLine();
    return version;
}

QString readVerTxt(FileSystem& files, const QByteArray& path)
{
    return readVerTxtBytes(readWholeFile(files, path));
}

void rewriteVerTxt(FileSystem& files, const QByteArray& path, const QString& newestVersion)
{
    const FileStatus::Type old = files.status(path, FileSystem::Links::Followed).type;
    if (old == FileStatus::Type::Missing || old == FileStatus::Type::Folder)
        throw RunError::fileNotFound();
    replaceFile(files, path,
        QByteArrayLiteral("Please do not remove this line......\r\n") + newestVersion.toLatin1() + "\r\n");
}

FetchList parseInfoBytes(QByteArray bytes, const QString& installedVersion, QString& newestVersion)
{
    FetchList list;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LineReader reader(std::move(bytes));
    bool firstLine = true;
    for (;;) {
        const QString lineText = reader.readLine();
        const QStringList lineTokens = lineText.isEmpty() ? QStringList() : lineText.split(QLatin1Char(' '));
        const Byte lastToken = Byte::fromInt(lineTokens.size() - 1);
        if (lineTokens.at(0) == installedVersion)
            break;
        if (firstLine) {
            newestVersion = lineTokens.at(0);
            firstLine = false;
        }
        for (Byte itemIndex = Byte::fromInt(1); itemIndex <= lastToken; ++itemIndex) {
            const QString& piece = lineTokens.at(itemIndex.value());
            bool listed = false;
            for (Byte scanIndex = Byte::fromInt(1); scanIndex <= list.fetchCount; ++scanIndex) {
                if (list.entries.at(scanIndex.value()) == piece)
                    listed = true;
            }
            if (!listed) {
                list.fetchCount = Byte::fromInt(list.fetchCount.value() + 1);
                if (list.fetchCount.value() >= int(list.entries.size()))
                    throw RunError::indexOutOfRange();
                list.entries[list.fetchCount.value()] = piece;
            }
        }
        if (reader.atEnd())
            break;
    }
    return list;
}

FetchList parseInfoFile(
    FileSystem& files, const QByteArray& path, const QString& installedVersion, QString& newestVersion)
{
    return parseInfoBytes(readWholeFile(files, path), installedVersion, newestVersion);
}
