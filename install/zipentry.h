#pragma once

// Turns the stored bytes of one archive entry back into its data, for the unzip worker's thread.
// The decoding is the worker's own rather than the library's, so that an entry is held to what
// the archive declares about it: its size and its CRC-32.

#include <QtGlobal>

class QIODevice;

namespace zipentry {

// The ZIP compression methods decode() understands (stored, deflate, and bzip2 and LZMA where
// the build has their libraries).
bool isSupportedMethod(int method);

// The method whose entries the unzip library will not open even for raw reading (LZMA): their
// raw bytes must be found by the caller.
bool needsOwnReading(int method);

// Reads the entry's raw bytes from in to their end and writes the decoded data to out. True when
// the data decodes without error to exactly declaredSize bytes whose CRC-32 is crc; it stops
// and fails as soon as the data would grow beyond declaredSize, so a lying entry never writes
// more than it declared.
bool decode(int method, QIODevice &in, QIODevice &out, quint64 declaredSize, quint32 crc);

} // namespace zipentry
