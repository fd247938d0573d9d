#include "core/FileUri.h"

QByteArray fileUri(const QByteArray& absolutePath)
{
    return QByteArrayLiteral("file://") + absolutePath.toPercentEncoding("/");
}

QByteArray uriList(const QList<QByteArray>& absolutePaths)
{
    QByteArray list;
    for (const QByteArray& path : absolutePaths)
        list += fileUri(path) + "\r\n";
    return list;
}
