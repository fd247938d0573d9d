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

// The system's reason for a failed file command, in words for the user: a name that exists and a folder
// where a file was meant are said plainly, every other number in the C library's text for it.
QString failureReason(int number);
