#pragma once

#include "core/AdapterEntry.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

// The game's settings as stored in `pref`: three little-endian 32-bit integers (language, vsync, key
// length n) followed by the n bytes of the display device's key, and nothing else.
struct PrefsRecord {
    std::int32_t language = 0; // nonzero: Bulgarian
    std::int32_t vsync = 0; // nonzero: the game waits for vertical sync
    QByteArray deviceKey;

    friend bool operator==(const PrefsRecord&, const PrefsRecord&) = default;
};

QByteArray encodePrefs(const PrefsRecord& record);

// Reads a record from the bytes of a `pref` file. A field the bytes are too short for reads as 0 (the
// key as empty); so does a key whose length is negative or runs past the end.
PrefsRecord decodePrefs(const QByteArray& bytes);

// The adapter that a record's key brings back: the first of the first `listed` entries of `adapters`
// (those the list shows) whose key is the record's, byte for byte. Nothing for an empty key, which names
// no device, or for a key that no listed adapter has.
std::optional<qsizetype> storedAdapter(
    const PrefsRecord& record, const QList<AdapterEntry>& adapters, qsizetype listed);

// The path of `pref` in the given application folder, in the file system's bytes.
QByteArray prefsPath(const QByteArray& appFolder);
