#pragma once

#include <QByteArray>
#include <QString>

// A path's bytes for a report or the log: UTF-8 where they are valid, every other byte and every control
// character as \xNN. For showing only: the path itself stays bytes.
QString readablePath(const QByteArray& path);

// The folder part of a path: what comes before its last "/", "/" for a name at the top, "." for a name
// with no folder part.
QByteArray folderOf(const QByteArray& path);
