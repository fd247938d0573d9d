/*
 * Reads the two version files and writes ver.txt. ver.txt holds the installed version on its
 * second line. info.ver is read from the top down as lines of "version path path …" until the line
 * naming the installed version, and the paths become a FetchList of targets to fetch. Both readers
 * load bounded bytes through readWholeFile and split them with LineReader, where a line ends at
 * CR.
 */
#include "core/VersionFiles.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/SafeFiles.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

QString LineReader::readLine()
{
    if (atEnd())
        throw RunError::readPastEnd();
    // A line runs up to the next CR, or to the end of the bytes when none is left: "a\r\nb" reads
    // as "a", then "b".
    qsizetype end = m_bytes.indexOf('\r', m_pos);
    if (end < 0)
        end = m_bytes.size();
    // Latin-1 maps each byte to one character, so no byte sequence can fail to convert.
    const QString line = QString::fromLatin1(m_bytes.mid(m_pos, end - m_pos));
    // Steps past the CR and skips one LF right behind it. A last line without a CR puts m_pos at
    // size + 1, which atEnd also takes as the end.
    m_pos = end + 1;
    if (m_pos < m_bytes.size() && m_bytes.at(m_pos) == '\n')
        ++m_pos;
    return line;
}

QByteArray readWholeFile(FileSystem& files, const QByteArray& path)
{
    QByteArray bytes;
    const SystemError error = files.readFile(path, versionFileLimit, bytes);
    // A missing file is singled out before check handles every other failure.
    if (error.kind == SystemError::Kind::NotFound)
        throw RunError::fileNotFound();
    check(error, path);
    return bytes;
}

QString readVerTxtBytes(const QByteArray& bytes)
{
    LineReader reader(bytes);
    // The first line is skipped. A file with fewer than two lines throws readPastEnd on the second
    // read.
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
    // The status follows links, so a link to a file counts as that file. A folder in its place
    // counts as gone.
    if (old == FileStatus::Type::Missing || old == FileStatus::Type::Folder)
        throw RunError::fileNotFound();
    // The new content is laid out the way readVerTxt reads it back: a fixed first line, then the
    // version.
    replaceFile(files, path,
        QByteArrayLiteral("Please do not remove this line......\r\n") + newestVersion.toLatin1() + "\r\n");
}

QString targetKey(const QString& path)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QStringList kept;
    for (const QString& part : path.split(separators)) {
        // ".." is kept; ".\\data//a.pak" and "data/a.pak" both become "data/a.pak".
        if (!part.isEmpty() && part != QLatin1String("."))
            kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

namespace {

FetchList refused(QString why)
{
    FetchList list;
    list.refusal = std::move(why);
    return list;
}

}

FetchList parseInfoBytes(QByteArray bytes, const QString& installedVersion, QString& newestVersion)
{
    FetchList list;
    QSet<QString> listed;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    LineReader reader(std::move(bytes));
    QString newest;
    bool firstLine = true;
    // With installed "1.1" and lines "1.3 a.dat b\\c", "1.2 a.dat", "1.1 x": newest is "1.3",
    // entries are "a.dat" and "b\\c", and the second a.dat is skipped. An empty file throws
    // readPastEnd on the first read.
    for (int number = 1;; ++number) {
        const QString lineText = reader.readLine();
        // An LF alone ends no line: such a file reads as one line with LFs inside its pieces.
        if (lineText.contains(QLatin1Char('\n')))
            return refused(QStringLiteral(
                "info.ver's lines end in LF alone; the server's file must end each line with CR LF"));
        if (lineText.isEmpty())
            return refused(QStringLiteral("line %1 of info.ver is empty").arg(number));
        const QStringList lineTokens = lineText.split(QLatin1Char(' '));
        // Lines from the installed version down are older, so nothing below them is read.
        if (lineTokens.at(0) == installedVersion)
            break;
        if (firstLine) {
            newest = lineTokens.at(0);
            firstLine = false;
        }
        for (qsizetype itemIndex = 1; itemIndex < lineTokens.size(); ++itemIndex) {
            const QString& piece = lineTokens.at(itemIndex);
            if (piece.isEmpty())
                return refused(QStringLiteral("line %1 of info.ver has an empty path (a blank at its end or "
                                              "two blanks in a row)")
                                   .arg(number));
            const QString key = targetKey(piece);
            // Paths are compared by their key, and the first spelling seen is the one kept.
            if (listed.contains(key))
                continue;
            // The count is checked before adding, so exactly fetchListLimit different paths are
            // still taken.
            if (list.entries.size() == fetchListLimit)
                return refused(
                    QStringLiteral("info.ver lists more than %1 different paths").arg(fetchListLimit));
            listed.insert(key);
            list.entries << piece;
        }
        // A file without the installed version's line lists every path it holds.
        if (reader.atEnd())
            break;
    }
    // A first line naming the installed version leaves newestVersion as the caller passed it.
    if (!firstLine)
        newestVersion = newest;
    return list;
}

FetchList parseInfoFile(
    FileSystem& files, const QByteArray& path, const QString& installedVersion, QString& newestVersion)
{
    return parseInfoBytes(readWholeFile(files, path), installedVersion, newestVersion);
}
