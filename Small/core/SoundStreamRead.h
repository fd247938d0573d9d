#pragma once

#include "core/SoundHeader.h"

#include <functional>
#include <optional>

// How a decoder reads a checked sound: the stream's header, then the checked part of the file, and nothing
// else of it. The one reading that playing and the facts share.

enum class SeekFrom { Start, Current, End };

// What a decoder sees of the stream's bytes: the header's size and the checked part's length.
qint64 streamSize(const SoundStream& stream);

// The position a seek gives in a stream of `size` bytes; none when it falls before the start or out of
// range.
std::optional<qint64> seekedPosition(qint64 position, qint64 size, qint64 offset, SeekFrom from);

// Reads the file's bytes at a file offset: how many it gave (fewer at its end), or -1 on an error.
using FileReader = std::function<qint64(char* out, qint64 length, qint64 fileOffset)>;

// Up to `length` bytes of the stream from `position` into `out`, fewer at its end; -1 when the file cannot
// be read. The file is read only inside the checked part.
qint64 readStream(
    const SoundStream& stream, qint64 position, char* out, qint64 length, const FileReader& file);
