#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The file-name part of a relative path: the text after its last "\" or "/", its last character never
// looked at, so a path that ends in a separator keeps it.
QString path2file(const QString& path);

// Where entry (relative to the game folder, the parent of appDir) is installed, or nothing when the
// entry has a ".." component or its final path, links resolved, lies outside the game folder.
std::optional<QString> installTarget(const QString& appDir, const QString& entry);

// serverBaseUrl followed by entry, each byte of the entry outside the unreserved set percent-encoded.
QUrl entryUrl(const QString& serverBaseUrl, const QString& entry);

// Copies staged over target so that target holds, at every moment, either its old bytes or all the new
// ones. Throws RunError: a missing folder is path-not-found, anything else a file access error.
void installFile(const QString& staged, const QString& target);
