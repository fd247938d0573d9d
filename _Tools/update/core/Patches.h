#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

class Sha256Sums;

// A patch turns the installed bytes of an entry into its new bytes: one zstd frame made with the old file
// as its reference, beside the entry's file on the server, named by the old bytes it applies to:
// "<entry path>.from-<lowercase hex SHA-256 of the old bytes>.zst".
namespace Patches {

// The most a patch may make, and reach back: zstd's largest window.
constexpr qint64 sizeLimit = qint64(1) << 31;
// The frame's head is at most this long.
constexpr qsizetype headSize = 18;

// What the names of entryPath's patches begin with.
QByteArray namePrefix(QByteArrayView entryPath);
// The patch's path beside entryPath (with "/"), for the old bytes whose SHA-256 is oldSha256 (32 bytes).
QByteArray nameFor(QByteArrayView entryPath, QByteArrayView oldSha256);
// The old bytes (32-byte SHA-256s) the signed list has a patch of entryPath from, each once.
QList<QByteArray> listedFrom(const Sha256Sums& sums, QByteArrayView entryPath);
// Whether path is one a patch has, for any entry.
bool isPatchName(QByteArrayView path);
// The SHA-256 the signed list gives the patch of entryPath from oldSha256; nothing when none is listed.
std::optional<QByteArray> listedPatch(
    const Sha256Sums& sums, QByteArrayView entryPath, QByteArrayView oldSha256);

// What the head of a patch says of the frame.
struct Head {
    qint64 contentSize = -1; // the bytes it makes
    bool checksum = false; // the frame ends with its content's checksum
};

struct HeadCheck {
    std::optional<Head> head;
    // Why the patch is not taken, for the log: "it is not a zstd patch", ...; empty when it is.
    QString refusal;
    // More bytes are needed to tell.
    bool needMore = false;

    bool ok() const { return head.has_value(); }
};

// Judges the first bytes of a patch of patchSize bytes (-1: not known yet) for a disk with freeBytes left
// (-1: not known): one zstd frame with its content size and checksum stated, no dictionary, making at most
// sizeLimit bytes and no more than the disk holds, and smaller than what it makes.
HeadCheck checkHead(QByteArrayView bytes, qint64 patchSize, qint64 freeBytes);

// Sizes for the log: "5.1 MiB", "1.0 GiB", "512 bytes".
QString shownSize(qint64 bytes);

}
