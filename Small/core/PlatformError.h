#pragma once

#include <QByteArray>
#include <QString>

// A failure of a platform operation that ends the program with the error report: the error's number and
// a short text naming its kind, and the path it concerned as the lists show it.
struct PlatformError {
    int number = 0;
    QString kind;
    QString path;

    // From a C library error number, with the system's text for it.
    static PlatformError fromErrno(int number, const QByteArray& path);
};
