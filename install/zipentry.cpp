#include "install/zipentry.h"

#include <QIODevice>

#include <zlib.h>

#ifdef INSTALLER_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef INSTALLER_HAVE_LZMA
#include <lzma.h>

#include <cstdlib>
#endif

#include <algorithm>
#include <memory>

namespace {

constexpr int Stored = 0;
constexpr int Deflated = 8;
#ifdef INSTALLER_HAVE_BZIP2
constexpr int Bzip2 = 12;
#endif
constexpr int Lzma = 14;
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
        if (size > m_declared - m_written)
            return false;
        m_written += size;
        m_crc = crc32_z(m_crc, reinterpret_cast<const Bytef *>(data), size);
        return m_out.write(data, static_cast<qint64>(size)) == static_cast<qint64>(size);
    }

    bool complete(quint32 crc) const { return m_written == m_declared && m_crc == crc; }

private:
    QIODevice &m_out;
    quint64 m_declared;
    quint64 m_written = 0;
    uLong m_crc = crc32_z(0L, Z_NULL, 0);
};

enum class Step { More, End, Failed };

// One call of a decoder: takes what it can of the input, writes what it can of the output, and
// says how far it got.
struct Buffers
{
    const char *input;
    size_t inputSize;
    char *output;
    size_t outputSize;
    size_t consumed = 0;
    size_t produced = 0;
};

// Feeds the entry's raw bytes through decode and the decoded bytes into the sink until the
// decoder reports the end of its stream, or the raw bytes end: fine for a stream without an
// end marker, an error for one that should have had it.
template<typename Decode>
bool pump(QIODevice &in, Sink &sink, bool endMarkerRequired, Decode decode)
{
    QByteArray input(ChunkSize, Qt::Uninitialized);
    QByteArray output(ChunkSize, Qt::Uninitialized);
    const char *next = input.constData();
    size_t pending = 0;
    bool inputDone = false;
    for (;;) {
        if (pending == 0 && !inputDone) {
            const qint64 got = in.read(input.data(), input.size());
            if (got < 0)
                return false;
            inputDone = got == 0;
            next = input.constData();
            pending = static_cast<size_t>(got);
        }
        Buffers buffers { next, pending, output.data(), static_cast<size_t>(output.size()) };
        const Step step = decode(buffers);
        next += buffers.consumed;
        pending -= buffers.consumed;
        if (step == Step::Failed || !sink.write(output.constData(), buffers.produced))
            return false;
        if (step == Step::End)
            return true;
        // A full output buffer may hide more output, even once the input is all taken; only
        // a call that moves nothing at all means the decoder is through.
        if (buffers.consumed == 0 && buffers.produced == 0) {
            if (pending > 0)
                return false;
            if (inputDone)
                return !endMarkerRequired;
        }
    }
}

// One call of a library decoder: its stream has the usual four fields, each library with types
// of its own. Returns what the decoder returned.
template<typename Stream, typename Call> auto run(Stream &stream, Buffers &buffers, Call call)
{
    stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char *>(buffers.input));
    stream.avail_in = static_cast<decltype(stream.avail_in)>(buffers.inputSize);
    stream.next_out = reinterpret_cast<decltype(stream.next_out)>(buffers.output);
    stream.avail_out = static_cast<decltype(stream.avail_out)>(buffers.outputSize);
    const auto result = call(&stream);
    buffers.consumed = buffers.inputSize - stream.avail_in;
    buffers.produced = buffers.outputSize - stream.avail_out;
    return result;
}

bool copyStored(QIODevice &in, Sink &sink)
{
    return pump(in, sink, false, [](Buffers &buffers) {
        const size_t size = std::min(buffers.inputSize, buffers.outputSize);
        std::copy_n(buffers.input, size, buffers.output);
        buffers.consumed = buffers.produced = size;
        return Step::More;
    });
}

bool inflateDeflated(QIODevice &in, Sink &sink)
{
    z_stream stream {};
    // Negative window bits: the entry holds a bare deflate stream without zlib's header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);
    return pump(in, sink, true, [&stream](Buffers &buffers) {
        const int result = run(stream, buffers, [](z_stream *z) { return inflate(z, Z_NO_FLUSH); });
        if (result == Z_STREAM_END)
            return Step::End;
        return result == Z_OK || result == Z_BUF_ERROR ? Step::More : Step::Failed;
    });
}

#ifdef INSTALLER_HAVE_BZIP2
bool decompressBzip2(QIODevice &in, Sink &sink)
{
    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return false;
    const std::unique_ptr<bz_stream, int (*)(bz_stream *)> guard(&stream, BZ2_bzDecompressEnd);
    return pump(in, sink, true, [&stream](Buffers &buffers) {
        const int result = run(stream, buffers, BZ2_bzDecompress);
        if (result == BZ_STREAM_END)
            return Step::End;
        return result == BZ_OK ? Step::More : Step::Failed;
    });
}
#endif

#ifdef INSTALLER_HAVE_LZMA
bool decompressLzma(QIODevice &in, Sink &sink)
{
    // The entry starts with the encoder's version (2 bytes) and the size of the properties
    // (2 bytes), then the properties of a bare LZMA stream.
    const QByteArray header = in.read(4);
    if (header.size() != 4 || (uchar(header.at(2)) | uchar(header.at(3)) << 8) != 5)
        return false;
    const QByteArray properties = in.read(5);
    if (properties.size() != 5)
        return false;
    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
    if (lzma_properties_decode(
            &filters[0], nullptr, reinterpret_cast<const uint8_t *>(properties.constData()), 5)
        != LZMA_OK)
        return false;
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret started = lzma_raw_decoder(&stream, filters);
    std::free(filters[0].options);
    if (started != LZMA_OK)
        return false;
    const std::unique_ptr<lzma_stream, void (*)(lzma_stream *)> guard(&stream, lzma_end);
    // The end marker is optional: without it the stream simply stops with the data, and the
    // declared size and the CRC tell whether it was all there.
    return pump(in, sink, false, [&stream](Buffers &buffers) {
        const lzma_ret result
            = run(stream, buffers, [](lzma_stream *z) { return lzma_code(z, LZMA_RUN); });
        if (result == LZMA_STREAM_END)
            return Step::End;
        return result == LZMA_OK || result == LZMA_BUF_ERROR ? Step::More : Step::Failed;
    });
}
#endif

} // namespace

namespace zipentry {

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

bool needsOwnReading(int method)
{
    return method == Lzma;
}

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
