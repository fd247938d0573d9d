#pragma once

#include <QByteArray>
#include <QByteArrayList>

class FileSystem;

// Puts the staged copy, already on the disk, in place of target so that target holds, at every moment,
// either its old bytes or all the new ones; target keeps its permissions. The staged copy is moved where
// it can be, else copied to a temporary file beside target first. The caller flushes target's folder.
// Throws: a missing staged copy is file-not-found, a missing folder path-not-found, a failure of the
// system names the file and its reason.
void installFile(const QByteArray& staged, const QByteArray& target, FileSystem& files);

// Makes the folders that target's folder lacks, from the nearest one that is there down, each made where
// nothing is (never through a link), checked to be a folder of its own and flushed into its parent.
// Returns the folders made, in the order made. Throws as installFile does, and path-not-found when what
// is there in place of target's folder is no folder.
QByteArrayList makeFoldersFor(const QByteArray& target, FileSystem& files);
