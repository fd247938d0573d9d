/*
 * Small file helpers for tests: bytes written as hex, a whole file read at once, and a whole file
 * written at once.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Bytes written as hex, spaces allowed between them.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

inline QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields a fixed marker rather than empty bytes, so a comparison
    // with expected pref bytes fails visibly.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

inline bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
