#pragma once

#include <QByteArray>
#include <QString>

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

// The path of `pref` in the given application folder.
QString prefsPath(const QString& appFolder);

// Writes the record to a file beside `path` and renames it over `path`, so that a write that fails
// leaves the previous file whole. Returns whether the new file is in place.
bool writePrefsFile(const QString& path, const PrefsRecord& record);

// The bytes of the file, or nothing when it cannot be read.
std::optional<QByteArray> readPrefsFile(const QString& path);
