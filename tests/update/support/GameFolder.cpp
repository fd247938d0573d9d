/*
 * Sets up a temporary tree holding game/update and outside, and optionally seeds
 * game/update/ver.txt. Tests then write, read and list files by paths relative to that temporary
 * folder. The staging path is found by handing the encoded update folder to AppFolder and decoding
 * its answer back.
 */
#include "support/GameFolder.h"

#include "core/Paths.h"
#include "support/ByteFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace Qt::StringLiterals;

GameFolder::GameFolder(const QByteArray& verTxt)
{
    QDir().mkpath(app());
    QDir().mkpath(outside());
    // A null verTxt skips the file, so a test can start without ver.txt. An empty but non-null one
    // still writes an empty file.
    if (!verTxt.isNull())
        write(u"game/update/ver.txt"_s, verTxt);
}

GameFolder::GameFolder(const QByteArray& verTxt, const QString& parent)
    : m_dir(parent + u"/game-XXXXXX"_s)
{
    QDir().mkpath(app());
    QDir().mkpath(outside());
    if (!verTxt.isNull())
        write(u"game/update/ver.txt"_s, verTxt);
}

QByteArray GameFolder::appPath() const
{
    return QFile::encodeName(app());
}

QString GameFolder::staging() const
{
    return QFile::decodeName(AppFolder(appPath()).staging());
}

void GameFolder::write(const QString& path, const QByteArray& bytes) const
{
    writeFileAt(m_dir.filePath(path), bytes);
}

QByteArray GameFolder::read(const QString& path) const
{
    QFile file(m_dir.filePath(path));
    // A missing or unreadable file reads as the bytes "<missing>" rather than as empty, so it
    // never equals an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QMap<QString, QByteArray> GameFolder::snapshot() const
{
    QMap<QString, QByteArray> files;
    // Hidden and System are included so that dotfiles and special files show up too. Each key is
    // relative to the temporary folder, such as "game/update/ver.txt", and an unreadable file maps
    // to empty bytes.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files.insert(QDir(m_dir.path()).relativeFilePath(path),
            file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}
