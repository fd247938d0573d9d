/*
 * Decides whether a folder entry is a playable sound. The name's extension is checked first, then
 * up to SoundHeadLength bytes are read and run through the same recognition that playing uses.
 * When the file opens with an ID3v2 tag, a second read is taken from the tag's end.
 */
#include "core/SoundName.h"

#include "core/SoundHeader.h"

#include <array>

bool isSoundName(QByteArrayView name)
{
    static constexpr std::array<const char*, 7> Extensions { ".wav", ".wave", ".flac", ".ogg", ".oga",
        ".opus", ".mp3" };
    for (const char* extension : Extensions) {
        const QByteArrayView ending(extension);
        // A name that is only the extension is hidden, never listed.
        if (name.size() > ending.size() && name.last(ending.size()).compare(ending, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isSoundFile(const FileSystem& fileSystem, const QByteArray& folder, QByteArrayView name)
{
    if (!isSoundName(name))
        return false;
    const QByteArray path = folder + name.toByteArray();
    const auto start = fileSystem.readStart(path, 0, SoundHeadLength);
    if (!start)
        return false;
    const qint64 tag = id3v2Length(start->bytes);
    if (tag == 0)
        return recogniseSound(start->bytes, 0, start->size).format != SoundFormat::None;
    // The bytes after the tag are read afresh, since the first read may end inside the tag.
    const auto afterTag = fileSystem.readStart(path, tag, SoundHeadLength);
    return afterTag && recogniseSound(afterTag->bytes, tag, afterTag->size).format != SoundFormat::None;
}
