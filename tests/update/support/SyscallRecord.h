#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// What a process did to its files, read from a record of `strace -f -y -xx` (each line "PID call(...)",
// descriptors shown with their paths), and whether each file it renamed into place was on the disk first.
// Only the calls that write, flush, map, rename or change the current folder are taken; others are skipped.

// The strace arguments that make such a record of a program, before the program and its arguments.
QStringList syscallRecordArguments(const QString& recordPath);

struct FlushRules {
    QByteArray staging; // the folder of staged copies: renames within it are no installs
    QByteArray app; // the updater's folder: what it writes after ver.txt is its own bookkeeping
    QByteArray verTxt; // renamed into place last, once every folder that received a file is flushed
};

// A rename that put a file into place outside the staging folder.
struct Install {
    QByteArray from;
    QByteArray to;
};

struct FlushCheck {
    // One sentence per fault, naming the file, the missing flush and the record's line numbers.
    QStringList problems;
    QList<Install> installed; // in the record's order
    QList<QByteArray> made; // the folders made in the game folder, outside the staging folder, in order
};

// Each rename of a file written in the record, or of anything into a place outside the staging folder,
// must come after an fdatasync, fsync or MS_SYNC msync of that file that started after its last write
// (sync_file_range and MS_ASYNC are no flushes; a write through a shared mapping counts until an msync of
// it or its munmap), and after an fdatasync or fsync that started after the last call that made, wrote,
// sized or gave blocks to it (an msync flushes the mapped pages only); each folder that received one, after
// it, an fsync or fdatasync of the folder, before ver.txt's rename when that comes later; nothing is
// installed outside the updater's folder after ver.txt; and each folder made in the game folder (the
// updater's parent), outside the staging folder, has its parent flushed after it and before the first file
// is installed below it. A call counts from its start to its end, as strace shows it, so a flush on another
// thread only counts when it ended before the rename began.
FlushCheck checkFlushes(const QByteArray& record, const FlushRules& rules);
