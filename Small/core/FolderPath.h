#pragma once

#include "core/PlatformError.h"

#include <QByteArray>
#include <variant>

// The folder whose files the list shows, built from the folder list's path: the path and one separator,
// with the second of every adjacent pair of separators removed in one left-to-right scan (so a run of
// three keeps two). The length (in bytes) is taken once as a 16-bit count: a longer path is an overflow.
std::variant<QByteArray, PlatformError> currentFolderFrom(const QByteArray& folderListPath, char separator);

// An absolute path with "." and empty parts dropped and each ".." taking away the part before it (none
// above the root): "/a/./b//../c" is "/a/c", the root is "/". A relative path is taken from `base`; with
// no absolute base it gives an empty path.
QByteArray cleanFolderPath(const QByteArray& path, const QByteArray& base);
