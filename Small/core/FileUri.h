#pragma once

#include <QByteArray>
#include <QList>

// A file's address as file managers and sound editors take it in a drag: "file://" and the absolute path's
// bytes, every byte but the unreserved ones and "/" percent-encoded, so that a name that is not UTF-8
// reaches the other program as the very bytes the file system names it by.
QByteArray fileUri(const QByteArray& absolutePath);

// A text/uri-list of the files: one address a line, each line ended by CR LF.
QByteArray uriList(const QList<QByteArray>& absolutePaths);
