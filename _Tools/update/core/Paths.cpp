#include "core/Paths.h"

#include "core/FileSystem.h"
#include "core/RunError.h"
#include "core/SafeFiles.h"

#include <QByteArrayList>
#include <QRegularExpression>

namespace {

// The length of the UTF-8 sequence at i, 0 when none starts there (overlong forms, surrogates and code
// points above U+10FFFF are none).
qsizetype sequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return uchar(bytes.at(k)); };
    const uchar lead = at(i);
    const qsizetype length = lead < 0x80 ? 1
        : lead >= 0xC2 && lead <= 0xDF   ? 2
        : lead >= 0xE0 && lead <= 0xEF   ? 3
        : lead >= 0xF0 && lead <= 0xF4   ? 4
                                         : 0;
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    const uchar second = length > 1 ? at(i + 1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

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

QString readablePath(const QByteArray& path)
{
    QString text;
    for (qsizetype i = 0; i < path.size();) {
        const qsizetype length = sequenceAt(path, i);
        const uchar byte = uchar(path.at(i));
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            text += QLatin1String("\\x");
            text += QLatin1Char(hex[byte >> 4]);
            text += QLatin1Char(hex[byte & 0xF]);
            ++i;
        } else {
            text += QString::fromUtf8(path.constData() + i, length);
            i += length;
        }
    }
    return text;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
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
    QByteArray folder = folderOf(target);
    while (files.status(folder, FileSystem::Links::Kept).type == FileStatus::Type::Missing
        && folder.size() > game->size())
        folder = folderOf(folder);
    const std::optional<QByteArray> real = files.realPath(folder);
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

namespace {

// The staged copy written whole to a temporary file beside target, flushed, then renamed over target.
void copyOver(const QByteArray& staged, const QByteArray& target, unsigned permissions, FileSystem& files)
{
    SystemError error;
    const FileSystem::Handle source = files.openFile(staged, error);
    if (error.failed())
        throw RunError::fileAccess(
            readablePath(staged) + QStringLiteral(" (") + error.reason + QLatin1Char(')'));
    const QByteArray temporary = temporaryFor(target);
    if (error = files.removeFile(temporary); error.failed()) {
        files.close(source);
        throwFileFailure(error, temporary);
    }
    const FileSystem::Handle handle = files.createFile(temporary, error);
    if (error.failed()) {
        files.close(source);
        throwFileFailure(error, temporary);
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        SystemError readError;
        const qint64 got = files.read(source, chunk.data(), chunk.size(), readError);
        if (got < 0) {
            files.close(source);
            files.close(handle);
            files.removeFile(temporary);
            throw RunError::fileAccess(
                readablePath(staged) + QStringLiteral(" (") + readError.reason + QLatin1Char(')'));
        }
        if (got == 0)
            break;
        error = files.write(handle, chunk.constData(), got);
        if (error.failed()) {
            files.close(handle);
            break;
        }
    }
    files.close(source);
    if (!error.failed())
        error = files.syncAndClose(handle);
    if (!error.failed() && permissions)
        error = files.setPermissions(temporary, permissions);
    if (!error.failed())
        error = files.rename(temporary, target);
    if (error.failed()) {
        files.removeFile(temporary);
        throwFileFailure(error, target);
    }
}

}

void installFile(const QByteArray& staged, const QByteArray& target, FileSystem& files)
{
    using Type = FileStatus::Type;
    if (files.status(staged, FileSystem::Links::Kept).type != Type::File)
        throw RunError::fileNotFound();
    if (files.status(folderOf(target), FileSystem::Links::Followed).type != Type::Folder)
        throw RunError::pathNotFound();
    const FileStatus old = files.status(target, FileSystem::Links::Followed);
    if (old.type == Type::Folder)
        throw RunError::fileAccess();

    // A copy left beside the target by an earlier run that was cut off.
    check(files.removeFile(temporaryFor(target)), temporaryFor(target));
    const unsigned permissions = old.type == Type::Missing ? 0 : old.permissions;
    if (permissions)
        check(files.setPermissions(staged, permissions), staged);
    // The staged copy lies in the game's folder tree: it can be renamed over the target, which the system
    // does in one step. Another file system gets a copy beside the target instead.
    const SystemError error = files.rename(staged, target);
    if (error.kind == SystemError::Kind::CrossDevice)
        copyOver(staged, target, permissions, files);
    else
        check(error, target);
}
