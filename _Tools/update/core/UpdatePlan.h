#pragma once

#include "core/VersionFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

class Sha256Sums;

// A patch the release has for an entry: the installed bytes it applies to, and its own SHA-256 in the
// signed list (empty without one).
struct PlannedPatch {
    QByteArray from;
    QByteArray sha256;
};

// What a run does for one entry of info.ver.
struct PlannedEntry {
    // As the log names it and the install places it, "\" between folders.
    QString entry;
    // "/" between folders: its path on the server and in the signed list.
    QByteArray path;
    // None for an entry that could name a file above the server's base: never fetched, never installed.
    std::optional<QUrl> url;
    // Its SHA-256 in the signed list; empty without one.
    QByteArray expected;
    // The patches the release has for it, from the signed list or the list of patches beside info.ver;
    // nothing until a list has said.
    std::optional<QList<PlannedPatch>> patches;

    bool fetched() const { return url.has_value(); }
    // The listed patch from the installed bytes whose SHA-256 is oldSha256; none when none is listed.
    const PlannedPatch* patchFrom(QByteArrayView oldSha256) const;
};

// The run's work, from info.ver's list, the server's base address and the release's signed list (when
// there is one): each entry's address, expected SHA-256 and patches, or why nothing is installed.
struct UpdatePlan {
    QList<PlannedEntry> entries;
    // Why no entry of the release is fetched; empty when the plan holds.
    QString refusal;

    bool ok() const { return refusal.isEmpty(); }
    int downloads() const;
};

UpdatePlan planUpdate(const FetchList& list, const QString& serverBaseUrl, const Sha256Sums* sums);
// Without a signed list: each fetched entry's patches are those patches, the release's unsigned list of
// them, names (their sums left unchecked: such a list is no authority over a patch's bytes); none at all
// when the server has no such list.
void takePatchList(UpdatePlan& plan, const Sha256Sums* patches);

// The address of the patch of entry's path from the installed bytes whose SHA-256 is oldSha256.
std::optional<QUrl> patchUrl(
    const QString& serverBaseUrl, const PlannedEntry& entry, QByteArrayView oldSha256);
// What the addresses of entry's patches begin with, encoded.
QByteArray patchUrlPrefix(const QString& serverBaseUrl, const PlannedEntry& entry);
