#pragma once

#include "core/FileSystem.h"

#include <QByteArrayView>

// Whether a file's name says it is a sound of a format the player plays (WAV, FLAC, Ogg Vorbis, Opus,
// MP3), by its extension in any case. The quick first step of "Sounds only", before the file's first
// bytes are looked at.
bool isSoundName(QByteArrayView name);

// Whether the folder's file is a sound that the player would hand to a decoder: its name says so, and its
// first bytes pass the same check as playing does (SoundHeader.h), so that a text file named .wav is none.
bool isSoundFile(const FileSystem& fileSystem, const QByteArray& folder, QByteArrayView name);
