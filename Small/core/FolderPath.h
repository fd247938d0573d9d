#pragma once

#include "core/PlatformError.h"

#include <QChar>
#include <QString>
#include <variant>

// The folder whose files the list shows, built from the folder list's path: the path and one separator,
// with the second of every adjacent pair of separators removed in one left-to-right scan (so a run of
// three keeps two). The length is taken once as a 16-bit count: a longer path is an overflow.
std::variant<QString, PlatformError> currentFolderFrom(const QString& folderListPath, QChar separator);
