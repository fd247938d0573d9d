#include "core/Paths.h"

#include "core/FileSync.h"
#include "core/RunError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <filesystem>

void AppFolder::makeCurrent() const
{
    if (!QDir::setCurrent(m_path))
        throw RunError::pathNotFound();
}

QString path2file(const QString& path)
{
    const qsizetype n = path.size();
    for (qsizetype p = n - 1; p >= 1; --p) {
        const QChar c = path.at(p - 1);
        if (c == QLatin1Char('\\') || c == QLatin1Char('/'))
            return path.right(n - p);
    }
    return path;
}

std::optional<QString> installTarget(const QString& appDir, const QString& entry)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    if (entry.split(separators).contains(QStringLiteral("..")))
        return std::nullopt;

    const QString game = QDir(appDir + QStringLiteral("/..")).canonicalPath();
    if (game.isEmpty())
        return std::nullopt;
    QString relative = entry;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString target = QDir::cleanPath(game + QLatin1Char('/') + relative);
    const QString gamePrefix = game.endsWith(QLatin1Char('/')) ? game : game + QLatin1Char('/');
    if (!target.startsWith(gamePrefix) || target.size() <= gamePrefix.size())
        return std::nullopt;

    // The file as the system will open it: a link is written through, so where it points must be inside.
    const QFileInfo file(target);
    if (file.isSymLink()) {
        const QString real = file.canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(gamePrefix))
            return std::nullopt;
    }
    const QFileInfo folder(file.path());
    if (folder.exists()) {
        const QString real = folder.canonicalFilePath();
        if (real != game && !real.startsWith(gamePrefix))
            return std::nullopt;
    }
    return target;
}

QUrl entryUrl(const QString& serverBaseUrl, const QString& entry)
{
    return QUrl::fromEncoded(serverBaseUrl.toLatin1() + entry.toLatin1().toPercentEncoding("/"));
}

namespace {

void copyOver(const QString& staged, const QString& target)
{
    QFile source(staged);
    if (!source.open(QIODevice::ReadOnly))
        throw RunError::fileAccess();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw RunError::fileAccess();
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), chunk.size());
        if (got < 0)
            throw RunError::fileAccess();
        if (got == 0)
            break;
        if (out.write(chunk.constData(), got) != got)
            throw RunError::fileAccess();
    }
    if (!out.flush() || !out.commit())
        throw RunError::fileAccess();
}

}

void installFile(const QString& staged, const QString& target, FileSync& sync)
{
    if (!QFileInfo(staged).isFile())
        throw RunError::fileNotFound();
    const QFileInfo old(target);
    if (!QFileInfo(old.path()).isDir())
        throw RunError::pathNotFound();
    if (old.isDir())
        throw RunError::fileAccess();

    // The staged copy lies in the game's folder tree: once on disk it can be renamed over the target,
    // which the system does in one step. Another file system gets a copy beside the target instead.
    if (old.exists() && !QFile::setPermissions(staged, old.permissions()))
        throw RunError::fileAccess();
    if (!sync.syncToDisk(staged))
        throw RunError::fileAccess();
    std::error_code error;
    std::filesystem::rename(
        QFile::encodeName(staged).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (!error)
        return;
    if (error != std::errc::cross_device_link)
        throw RunError::fileAccess();
    copyOver(staged, target);
}
