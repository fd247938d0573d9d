#include "Paths.h"

#include <QFile>
#include <unistd.h>

bool syncToDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}
