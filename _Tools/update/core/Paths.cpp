#include "core/Paths.h"

#include "core/FileSystem.h"
#include "core/RunError.h"

#include <QByteArrayList>
#include <QRegularExpression>

namespace {

// The absolute path with empty and "." components taken out and each ".." taking the one before it.
QByteArray cleanPath(const QByteArray& path)
{
    QByteArrayList kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    return '/' + kept.join('/');
}

bool hasParentStep(const QString& entry)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return entry.split(separators).contains(QStringLiteral(".."));
}

}

void AppFolder::makeCurrent(FileSystem& files) const
{
    if (m_path.isEmpty() || files.setCurrentFolder(m_path).failed())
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

std::optional<QByteArray> installTarget(const QByteArray& appDir, const QString& entry, FileSystem& files)
{
    if (hasParentStep(entry))
        return std::nullopt;

    const std::optional<QByteArray> game = files.realPath(appDir + "/..");
    if (!game)
        return std::nullopt;
    QByteArray relative = entry.toLatin1();
    relative.replace('\\', '/');
    const QByteArray gamePrefix = game->endsWith('/') ? *game : *game + '/';
    const QByteArray target = cleanPath(gamePrefix + relative);
    if (!target.startsWith(gamePrefix) || target.size() <= gamePrefix.size())
        return std::nullopt;

    // The file as the system will open it: a link is written through, so where it points must be inside.
    if (files.status(target, FileSystem::Links::Kept).type == FileStatus::Type::Link) {
        const std::optional<QByteArray> real = files.realPath(target);
        if (!real || !real->startsWith(gamePrefix))
            return std::nullopt;
    }
    // Missing folders are made below the nearest one that exists, so that one decides where they land.
    const std::optional<QByteArray> real = files.realPath(nearestFolderOf(target, files));
    if (!real || (*real != *game && !real->startsWith(gamePrefix)))
        return std::nullopt;
    return target;
}

std::optional<QUrl> entryUrl(const QString& serverBaseUrl, const QString& entry)
{
    if (hasParentStep(entry))
        return std::nullopt;
    return QUrl::fromEncoded(serverBaseUrl.toLatin1() + entry.toLatin1().toPercentEncoding("/"));
}
