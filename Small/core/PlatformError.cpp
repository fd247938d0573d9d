/*
 * Turns a C library error number into a PlatformError carrying the system's text and the path as
 * the lists show it, or into a reason worded for the user.
 */
#include "core/PlatformError.h"

#include "core/Names.h"

#include <cerrno>
#include <cstring>

PlatformError PlatformError::fromErrno(int number, const QByteArray& path)
{
    return { number, QString::fromLocal8Bit(std::strerror(number)), displayName(path) };
}

QString failureReason(int number)
{
    switch (number) {
    // ENOTEMPTY is reported the same way as EEXIST, as a name that already exists.
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("A file of that name exists");
    case EISDIR:
        return QStringLiteral("That is a folder, not a file");
    default:
        return QString::fromLocal8Bit(std::strerror(number));
    }
}
