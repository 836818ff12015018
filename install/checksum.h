#pragma once

// The CRC-32 of ZIP entries (the one of zlib's crc32()), computed with the processor's carry-less
// multiply where it has one. zlib's own takes about as long as the rest of unpacking a stored or
// incompressible entry together; this one takes a small fraction of that.

#include <QtGlobal>

#include <cstddef>

namespace checksum {

// The CRC-32 of size bytes at data, continuing crc (0 to begin with), as zlib's crc32_z(crc,
// data, size) gives it.
quint32 crc32(quint32 crc, const char *data, std::size_t size);

// Whether crc32() has the processor's help here (otherwise it is zlib's).
bool crc32IsAccelerated();

} // namespace checksum
