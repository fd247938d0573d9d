#include "core/Paths.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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
    // Missing folders are made below the nearest one that exists, so that one decides where they land.
    QString folder = file.path();
    while (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink() && folder.size() > game.size())
        folder = QFileInfo(folder).path();
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real != game && !real.startsWith(gamePrefix))
        return std::nullopt;
    return target;
}

QUrl entryUrl(const QString& serverBaseUrl, const QString& entry)
{
    return QUrl::fromEncoded(serverBaseUrl.toLatin1() + entry.toLatin1().toPercentEncoding("/"));
}

namespace {

// The staged copy written whole to a temporary file beside target, flushed, then renamed over target.
void copyOver(
    const QString& staged, const QString& target, QFileDevice::Permissions permissions, FileSystem& files)
{
    QFile source(staged);
    if (!source.open(QIODevice::ReadOnly))
        throw RunError::fileAccess(staged + QStringLiteral(" (") + source.errorString() + QLatin1Char(')'));
    const QString temporary = temporaryFor(target);
    check(files.removeFile(temporary), temporary);
    SystemError error;
    const FileSystem::Handle handle = files.createFile(temporary, error);
    check(error, temporary);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(chunk.data(), chunk.size());
        if (got < 0) {
            files.close(handle);
            files.removeFile(temporary);
            throw RunError::fileAccess(
                staged + QStringLiteral(" (") + source.errorString() + QLatin1Char(')'));
        }
        if (got == 0)
            break;
        error = files.write(handle, chunk.constData(), got);
        if (error.failed()) {
            files.close(handle);
            break;
        }
    }
    if (!error.failed())
        error = files.syncAndClose(handle);
    if (!error.failed() && permissions && !QFile::setPermissions(temporary, permissions))
        error = { SystemError::Kind::Other, QStringLiteral("cannot set its permissions") };
    if (!error.failed())
        error = files.rename(temporary, target);
    if (error.failed()) {
        files.removeFile(temporary);
        throwFileFailure(error, target);
    }
}

}

void installFile(const QString& staged, const QString& target, FileSystem& files)
{
    if (!QFileInfo(staged).isFile())
        throw RunError::fileNotFound();
    const QFileInfo old(target);
    if (!QFileInfo(old.path()).isDir())
        throw RunError::pathNotFound();
    if (old.isDir())
        throw RunError::fileAccess();

    // A copy left beside the target by an earlier run that was cut off.
    check(files.removeFile(temporaryFor(target)), temporaryFor(target));
    const QFileDevice::Permissions permissions
        = old.exists() ? old.permissions() : QFileDevice::Permissions();
    if (permissions && !QFile::setPermissions(staged, permissions))
        throw RunError::fileAccess(staged);
    // The staged copy lies in the game's folder tree: it can be renamed over the target, which the system
    // does in one step. Another file system gets a copy beside the target instead.
    const SystemError error = files.rename(staged, target);
    if (error.kind == SystemError::Kind::CrossDevice)
        copyOver(staged, target, permissions, files);
    else
        check(error, target);
}
