#include "core/PlatformError.h"

#include <cstring>

PlatformError PlatformError::fromErrno(int number, const QString& path)
{
    return { number, QString::fromLocal8Bit(std::strerror(number)), path };
}
