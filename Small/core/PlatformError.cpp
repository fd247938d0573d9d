#include "core/PlatformError.h"

#include "core/Names.h"

#include <cstring>

PlatformError PlatformError::fromErrno(int number, const QByteArray& path)
{
    return { number, QString::fromLocal8Bit(std::strerror(number)), displayName(path) };
}
