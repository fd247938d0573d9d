/*
 * Presents a checked sound as one byte stream: the rebuilt header followed by the checked range of
 * the file. Seeks are bounds-checked, and reads copy header bytes first, then ask the FileReader
 * for the rest at the matching file offset.
 */
#include "core/SoundStreamRead.h"

#include <algorithm>
#include <cstring>
#include <limits>

qint64 streamSize(const SoundStream& stream)
{
    return stream.header.size() + stream.length;
}

std::optional<qint64> seekedPosition(qint64 position, qint64 size, qint64 offset, SeekFrom from)
{
    const qint64 base = from == SeekFrom::Start ? 0 : from == SeekFrom::Current ? position : size;
    // Rejects a result before zero or past the qint64 range. For example, position 10 with offset
    // -11 from Current fails; positions beyond size pass.
    if (offset < -base || offset > std::numeric_limits<qint64>::max() - base)
        return std::nullopt;
    return base + offset;
}

qint64 readStream(
    const SoundStream& stream, qint64 position, char* out, qint64 length, const FileReader& file)
{
    const qint64 size = streamSize(stream);
    if (position < 0 || length <= 0 || position >= size)
        return 0;
    const qint64 wanted = std::min(length, size - position);
    qint64 done = 0;
    const qint64 headerSize = stream.header.size();
    if (position < headerSize) {
        done = std::min(wanted, headerSize - position);
        std::memcpy(out, stream.header.constData() + position, static_cast<size_t>(done));
    }
    if (done < wanted) {
        // The file offset is the stream position minus the header size, plus the checked part's
        // start. With a 44-byte header, position 40 and 10 bytes wanted, 4 come from the header
        // and the file is read at stream.offset.
        const qint64 got = file(out + done, wanted - done, stream.offset + position + done - headerSize);
        if (got < 0)
            return -1;
        // Caps the count at what was asked for.
        done += std::min(got, wanted - done);
    }
    return done;
}
