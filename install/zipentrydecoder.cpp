/*
 * Turns the raw bytes of one ZIP entry into its decoded data and judges the result against what
 * the archive declared. decode() picks a routine by compression method; it pulls the input in 64
 * KiB pieces and passes what it decodes to one Sink, which counts, checksums and writes it. A
 * routine's success says only that its input came to an acceptable end, so the verdict also needs
 * Sink::complete(). The input device has to stand at the entry's first raw byte. The bzip2 and
 * LZMA routines exist only in builds that define their macros.
 */
#include "install/zipentrydecoder.h"

#include <QIODevice>

#include <zlib.h>

#ifdef INSTALLER_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef INSTALLER_HAVE_LZMA
#include <lzma.h>

#include <cstdlib>
#endif

#include <memory>

namespace {

constexpr int Stored = 0;
constexpr int Deflated = 8;
#ifdef INSTALLER_HAVE_BZIP2
constexpr int Bzip2 = 12;
#endif
// Defined in every build, unlike Bzip2, because needsOwnReading() compares against it even without
// the LZMA library.
constexpr int Lzma = 14;
// Has to fit the 32-bit avail_in and avail_out counters of zlib and bzip2, to which the buffer
// sizes are cast below.
constexpr qint64 ChunkSize = 64 * 1024;

// Collects the decoded data, its CRC and its size, and refuses anything past the declared size.
class Sink final
{
public:
    Sink(QIODevice &out, quint64 declaredSize) : m_out(out), m_declared(declaredSize) { }

    bool write(const char *data, quint64 size)
    {
        if (size == 0)
            return true;
        // Since m_written never passes m_declared, the subtraction can't wrap, while adding size
        // to m_written could. With 100 declared and 90 written, 10 more bytes pass and 11 are
        // refused before any of them reach the device.
        if (size > m_declared - m_written)
            return false;
        // The count and the CRC advance even if the device then takes too little, so a Sink is of
        // no use after a false; the routines here give up at once.
        m_written += size;
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), size);
        return m_out.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
    }

    // write() refuses only a surplus, so data that end too early are noticed here. An empty entry
    // passes with a CRC of 0, the starting value.
    bool complete(quint32 crc) const { return m_written == m_declared && m_crc == crc; }

private:
    QIODevice &m_out;
    quint64 m_declared;
    quint64 m_written = 0;
    uLong m_crc = crc32_z(0L, Z_NULL, 0);
};

// Stored data carry no end mark of their own: the end of the device is the end of the entry.
bool copyStored(QIODevice &in, Sink &sink)
{
    QByteArray buffer(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!sink.write(buffer.constData(), static_cast<quint64>(got)))
            return false;
    }
}

bool inflateDeflated(QIODevice &in, Sink &sink)
{
    z_stream stream {};
    // Negative window bits: the entry holds a bare deflate stream without zlib's header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    // Created only after inflateInit2() succeeded, so that each later return releases zlib's
    // state.
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(input.data(), input.size());
        if (got <= 0)
            return false; // the data ended before the stream did
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = static_cast<uInt>(got);
        // A full output buffer may hide more output, even once the input is all taken.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = static_cast<uInt>(output.size());
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END)
                return false;
            // What is left of avail_out gives the amount produced: 65,000 bytes unused of 65,536
            // means 536 to write. This comes before the test for the stream's end because the last
            // call can deliver data too.
            if (!sink.write(
                    output.constData(), static_cast<quint64>(output.size()) - stream.avail_out))
                return false;
            if (result == Z_STREAM_END)
                return true;
        } while (stream.avail_in > 0 || stream.avail_out == 0);
    }
}

#ifdef INSTALLER_HAVE_BZIP2
bool decompressBzip2(QIODevice &in, Sink &sink)
{
    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return false;
    const std::unique_ptr<bz_stream, int (*)(bz_stream *)> guard(&stream, BZ2_bzDecompressEnd);
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(input.data(), input.size());
        if (got <= 0)
            return false;
        stream.next_in = input.data();
        stream.avail_in = static_cast<unsigned>(got);
        // bzip2 decodes whole blocks of up to 900,000 bytes, so one block may need 14 rounds of
        // the output buffer after its input is used up.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<unsigned>(output.size());
            const int result = BZ2_bzDecompress(&stream);
            if (result != BZ_OK && result != BZ_STREAM_END)
                return false;
            if (!sink.write(
                    output.constData(), static_cast<quint64>(output.size()) - stream.avail_out))
                return false;
            if (result == BZ_STREAM_END)
                return true;
        } while (stream.avail_in > 0 || stream.avail_out == 0);
    }
}
#endif

#ifdef INSTALLER_HAVE_LZMA
bool decompressLzma(QIODevice &in, Sink &sink)
{
    // The entry starts with the encoder's version (2 bytes) and the size of the properties
    // (2 bytes), then the properties of a bare LZMA stream.
    const QByteArray header = in.read(4);
    // The size is little-endian, so bytes 05 00 give 5, the only length accepted. The version
    // bytes are ignored, and a short read fails here.
    if (header.size() != 4 || (uchar(header.at(2)) | uchar(header.at(3)) << 8) != 5)
        return false;
    const QByteArray properties = in.read(5);
    if (properties.size() != 5)
        return false;
    // liblzma finds the end of a filter chain by the LZMA_VLI_UNKNOWN entry.
    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
    if (lzma_properties_decode(
            &filters[0], nullptr, reinterpret_cast<const uint8_t *>(properties.constData()), 5)
        != LZMA_OK)
        return false;
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&stream, filters);
    // lzma_properties_decode() allocated the options with malloc, as it was given no allocator.
    // Freeing them before the result is checked covers both outcomes.
    std::free(filters[0].options);
    if (started != LZMA_OK)
        return false;
    const std::unique_ptr<lzma_stream, void (*)(lzma_stream *)> guard(&stream, lzma_end);
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    bool inputDone = false;
    for (;;) {
        // Refilling earlier would overwrite input the decoder has not taken yet. After the input
        // ends, the loop goes on with avail_in at 0 to fetch output still held back.
        if (stream.avail_in == 0 && !inputDone) {
            const qint64 got = in.read(input.data(), input.size());
            if (got < 0)
                return false;
            inputDone = got == 0;
            stream.next_in = reinterpret_cast<const uint8_t *>(input.constData());
            stream.avail_in = static_cast<size_t>(got);
        }
        stream.next_out = reinterpret_cast<uint8_t *>(output.data());
        stream.avail_out = static_cast<size_t>(output.size());
        const lzma_ret result = lzma_code(&stream, LZMA_RUN);
        const quint64 produced = static_cast<quint64>(output.size()) - stream.avail_out;
        if (!sink.write(output.constData(), produced))
            return false;
        if (result == LZMA_STREAM_END)
            return true;
        // LZMA_BUF_ERROR means only that no progress was possible, which is expected once the
        // input has run out.
        if (result != LZMA_OK && result != LZMA_BUF_ERROR)
            return false;
        // Without an end marker the stream simply stops with the data; the declared size
        // and the CRC then tell whether it was all there.
        if (inputDone && produced == 0)
            return true;
    }
}
#endif

} // namespace

namespace zipentry {

// Uses the same build macros as the branches in decode(); a method added to one has to be added to
// the other.
bool isSupportedMethod(int method)
{
#ifdef INSTALLER_HAVE_BZIP2
    if (method == Bzip2)
        return true;
#endif
#ifdef INSTALLER_HAVE_LZMA
    if (method == Lzma)
        return true;
#endif
    return method == Stored || method == Deflated;
}

// True for LZMA even in a build that can't decode it, so it doesn't replace isSupportedMethod().
bool needsOwnReading(int method)
{
    return method == Lzma;
}

// An unknown method leaves ok false and writes nothing. Other failures may come after part or all
// of the data went to out, so the caller must not keep that output when this returns false.
bool decode(int method, QIODevice &in, QIODevice &out, quint64 declaredSize, quint32 crc)
{
    Sink sink(out, declaredSize);
    bool ok = false;
    if (method == Stored)
        ok = copyStored(in, sink);
    else if (method == Deflated)
        ok = inflateDeflated(in, sink);
#ifdef INSTALLER_HAVE_BZIP2
    else if (method == Bzip2)
        ok = decompressBzip2(in, sink);
#endif
#ifdef INSTALLER_HAVE_LZMA
    else if (method == Lzma)
        ok = decompressLzma(in, sink);
#endif
    return ok && sink.complete(crc);
}

} // namespace zipentry
