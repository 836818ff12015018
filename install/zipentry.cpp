#include "install/zipentry.h"

#include "install/checksum.h"

#include <QFile>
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
#include <cstring>
#include <memory>

namespace {

constexpr int Stored = 0;
constexpr int Deflated = 8;
#ifdef INSTALLER_HAVE_BZIP2
constexpr int Bzip2 = 12;
#endif
constexpr int Lzma = 14;
// The decoded data go out in pieces of this size: large enough for few writes, small enough that
// the CRC and the write find them in the processor's cache.
constexpr qint64 OutputSize = 256 * 1024;
constexpr quint32 LzmaDictionaryMin = 4096;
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
        m_crc = checksum::crc32(m_crc, data, size_t(size));
        // A write that stores only part of the data (a full disk) sets no error of its own:
        // the write of the rest that stores nothing does, with the system's reason.
        while (size > 0) {
            const qint64 stored = m_out.write(data, static_cast<qint64>(size));
            if (stored <= 0)
                return false;
            data += stored;
            size -= quint64(stored);
        }
        return true;
    }

    bool complete(quint32 crc) const { return m_written == m_declared && m_crc == crc; }

private:
    QIODevice &m_out;
    quint64 m_declared;
    quint64 m_written = 0;
    quint32 m_crc = 0;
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
bool pump(zipentry::Source &in, Sink &sink, bool endMarkerRequired, Decode decode)
{
    QByteArray output(OutputSize, Qt::Uninitialized);
    const char *next = nullptr;
    qint64 pending = 0;
    bool inputDone = false;
    for (;;) {
        if (pending == 0 && !inputDone) {
            if (!in.next(&next, &pending))
                return false;
            inputDone = pending == 0;
        }
        Buffers buffers { next, size_t(pending), output.data(), size_t(output.size()) };
        const Step step = decode(buffers);
        next += buffers.consumed;
        pending -= qint64(buffers.consumed);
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

// Stored data go to the sink as they come from the package, without a copy.
bool copyStored(zipentry::Source &in, Sink &sink)
{
    for (;;) {
        const char *data = nullptr;
        qint64 size = 0;
        if (!in.next(&data, &size))
            return false;
        if (size == 0)
            return true;
        if (!sink.write(data, quint64(size)))
            return false;
    }
}

bool inflateDeflated(zipentry::Source &in, Sink &sink)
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
bool decompressBzip2(zipentry::Source &in, Sink &sink)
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
// Takes the first bytes of a source for a header of its own and hands on the rest as a source.
class AfterHeader final : public zipentry::Source
{
public:
    explicit AfterHeader(zipentry::Source &in) : m_in(in) { }

    bool take(char *header, qint64 size)
    {
        while (size > 0) {
            if (m_size == 0 && (!m_in.next(&m_data, &m_size) || m_size == 0))
                return false;
            const qint64 part = std::min(size, m_size);
            std::memcpy(header, m_data, size_t(part));
            header += part;
            size -= part;
            m_data += part;
            m_size -= part;
        }
        return true;
    }

    bool next(const char **data, qint64 *size) override
    {
        if (m_size == 0)
            return m_in.next(data, size);
        *data = m_data;
        *size = m_size;
        m_size = 0;
        return true;
    }

private:
    zipentry::Source &m_in;
    const char *m_data = nullptr;
    qint64 m_size = 0;
};

bool decompressLzma(zipentry::Source &source, Sink &sink, quint64 declaredSize)
{
    // The entry starts with the encoder's version (2 bytes) and the size of the properties
    // (2 bytes), then the properties of a bare LZMA stream.
    AfterHeader in(source);
    char header[9];
    if (!in.take(header, 9) || (uchar(header[2]) | uchar(header[3]) << 8) != 5)
        return false;
    lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t *>(header + 4), 5)
        != LZMA_OK)
        return false;
    // The stated dictionary is what the decoder allocates: an entry could ask for 4 GiB.
    auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
    options->dict_size = zipentry::lzmaDictionarySize(options->dict_size, declaredSize);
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

quint32 lzmaDictionarySize(quint32 stated, quint64 declaredSize)
{
    const quint64 needed = std::max<quint64>(declaredSize, LzmaDictionaryMin);
    return quint32(std::max<quint64>(std::min<quint64>(stated, needed), LzmaDictionaryMin));
}

bool decode(int method, Source &in, QIODevice &out, quint64 declaredSize, quint32 crc)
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
        ok = decompressLzma(in, sink, declaredSize);
#endif
    return ok && sink.complete(crc);
}

} // namespace zipentry

namespace {

quint64 littleEndian(const char *bytes, int size)
{
    quint64 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes[i]);
    return value;
}

quint64 littleEndian(const QByteArray &bytes, int at, int size)
{
    return littleEndian(bytes.constData() + at, size);
}

constexpr int EndRecordSize = 22;
constexpr int Zip64LocatorSize = 20;
constexpr int Zip64EndRecordSize = 56;
constexpr int CentralRecordSize = 46;
constexpr int LocalHeaderSize = 30;
constexpr quint32 Unknown32 = 0xFFFFFFFF;
constexpr quint16 Unknown16 = 0xFFFF;

// Where the central directory lies and how many records it holds, from the end record and, if
// there is one, the Zip64 end record.
struct Directory
{
    qint64 start = 0;
    quint64 size = 0;
    quint64 count = 0;
    // Whether count is the full count or only its lowest 16 bits.
    bool fullCount = false;
    // Where the records after the directory (the end records) begin.
    qint64 end = 0;
};

bool findDirectory(zipentry::PackageReader &package, Directory *directory, qint64 *prefix)
{
    const qint64 fileSize = package.fileSize();
    const qint64 tailSize = std::min<qint64>(fileSize, EndRecordSize + 0xFFFF);
    const QByteArray tail = package.read(fileSize - tailSize, tailSize);
    if (tail.size() != tailSize)
        return false;
    // The last end record whose comment does not run past the end of the file.
    int end = tail.size() - EndRecordSize;
    for (; end >= 0; --end) {
        if (tail.at(end) == 'P' && tail.mid(end, 4) == "PK\x05\x06"
            && end + EndRecordSize + int(littleEndian(tail, end + 20, 2)) <= tail.size())
            break;
    }
    if (end < 0)
        return false;
    const quint64 disk = littleEndian(tail, end + 4, 2);
    const quint64 directoryDisk = littleEndian(tail, end + 6, 2);
    directory->count = littleEndian(tail, end + 10, 2);
    directory->size = littleEndian(tail, end + 12, 4);
    quint64 start = littleEndian(tail, end + 16, 4);
    directory->end = fileSize - tailSize + end;
    const int locator = end - Zip64LocatorSize;
    if (locator >= 0 && tail.mid(locator, 4) == "PK\x06\x07") {
        const qint64 at = qint64(littleEndian(tail, locator + 8, 8));
        const QByteArray zip64 = at >= 0 ? package.read(at, Zip64EndRecordSize) : QByteArray();
        if (zip64.size() != Zip64EndRecordSize || !zip64.startsWith("PK\x06\x06")
            || littleEndian(zip64, 16, 4) != 0 || littleEndian(zip64, 20, 4) != 0)
            return false;
        directory->count = littleEndian(zip64, 32, 8);
        directory->fullCount = true;
        directory->size = littleEndian(zip64, 40, 8);
        start = littleEndian(zip64, 48, 8);
        directory->end = at;
    } else if ((disk != 0 && disk != Unknown16) || (directoryDisk != 0 && directoryDisk != Unknown16)) {
        // A part of an archive split over several disks.
        return false;
    }
    if (directory->size > quint64(directory->end) || start > quint64(directory->end))
        return false;
    // Bytes in front of the archive (a self-extractor's stub) move every offset it states.
    *prefix = directory->end - qint64(start + directory->size);
    if (*prefix < 0)
        return false;
    directory->start = qint64(start) + *prefix;
    return true;
}

// The values of the Zip64 extra field, which appear only for the fields the record itself
// leaves at all ones, in the order size, packed size, local header offset, disk.
bool applyZip64(const char *extra, int extraSize, zipentry::Record *record, quint64 *offset,
    quint64 *disk)
{
    const bool wantSize = record->size == Unknown32;
    const bool wantPacked = record->packedSize == Unknown32;
    const bool wantOffset = *offset == Unknown32;
    const bool wantDisk = *disk == Unknown16;
    if (!wantSize && !wantPacked && !wantOffset && !wantDisk)
        return true;
    for (int at = 0; at + 4 <= extraSize;) {
        const quint64 id = littleEndian(extra + at, 2);
        const int size = int(littleEndian(extra + at + 2, 2));
        if (at + 4 + size > extraSize)
            return false;
        if (id == 0x0001) {
            const char *field = extra + at + 4;
            const char *const fieldEnd = field + size;
            const auto take = [&](quint64 *value, int bytes) {
                if (field + bytes > fieldEnd)
                    return false;
                *value = littleEndian(field, bytes);
                field += bytes;
                return true;
            };
            return (!wantSize || take(&record->size, 8))
                && (!wantPacked || take(&record->packedSize, 8))
                && (!wantOffset || take(offset, 8)) && (!wantDisk || take(disk, 4));
        }
        at += 4 + size;
    }
    return false;
}

} // namespace

namespace zipentry {

PackageReader::PackageReader(QFile &file) : m_file(file), m_fileSize(file.size()) { }

const char *PackageReader::view(qint64 offset, qint64 size)
{
    if (offset < 0 || size < 0 || size > WindowSize || offset > m_fileSize - size)
        return nullptr;
    if (offset >= m_start && offset + size <= m_start + m_length)
        return m_window.constData() + (offset - m_start);
    if (m_window.size() != WindowSize)
        m_window.resize(WindowSize);
    m_length = 0;
    // Reading on from where the last read ended needs no seek.
    if (m_file.pos() != offset && !m_file.seek(offset))
        return nullptr;
    const qint64 wanted = std::min(WindowSize, m_fileSize - offset);
    while (m_length < wanted) {
        const qint64 got = m_file.read(m_window.data() + m_length, wanted - m_length);
        if (got <= 0)
            break;
        m_length += got;
    }
    m_start = offset;
    return m_length >= size ? m_window.constData() : nullptr;
}

QByteArray PackageReader::read(qint64 offset, qint64 size)
{
    QByteArray bytes;
    for (qint64 done = 0; done < size;) {
        const qint64 piece = std::min(WindowSize, size - done);
        const char *data = view(offset + done, piece);
        if (data == nullptr)
            return QByteArray();
        bytes.append(data, int(piece));
        done += piece;
    }
    return bytes;
}

bool EntryData::next(const char **data, qint64 *size)
{
    *size = qint64(std::min<quint64>(m_left, quint64(PackageReader::WindowSize)));
    if (*size == 0)
        return true;
    *data = m_package.view(m_offset, *size);
    if (*data == nullptr)
        return false;
    m_offset += *size;
    m_left -= quint64(*size);
    return true;
}

bool readDirectory(PackageReader &package, QVector<Record> *records)
{
    Directory directory;
    qint64 prefix = 0;
    if (!findDirectory(package, &directory, &prefix))
        return false;
    const QByteArray central = package.read(directory.start, qint64(directory.size));
    if (quint64(central.size()) != directory.size)
        return false;
    // Walked by its size: the count is checked against what was found, not used to stop.
    for (int at = 0; at < central.size();) {
        if (at + CentralRecordSize > central.size())
            return false;
        const char *const bytes = central.constData() + at;
        if (std::memcmp(bytes, "PK\x01\x02", 4) != 0)
            return false;
        Record record;
        record.versionMadeBy = int(littleEndian(bytes + 4, 2));
        record.flags = quint16(littleEndian(bytes + 8, 2));
        record.method = int(littleEndian(bytes + 10, 2));
        record.crc = quint32(littleEndian(bytes + 16, 4));
        record.packedSize = littleEndian(bytes + 20, 4);
        record.size = littleEndian(bytes + 24, 4);
        const int nameSize = int(littleEndian(bytes + 28, 2));
        const int extraSize = int(littleEndian(bytes + 30, 2));
        const int commentSize = int(littleEndian(bytes + 32, 2));
        quint64 disk = littleEndian(bytes + 34, 2);
        record.externalAttr = quint32(littleEndian(bytes + 38, 4));
        quint64 offset = littleEndian(bytes + 42, 4);
        const int recordSize = CentralRecordSize + nameSize + extraSize + commentSize;
        if (recordSize > central.size() - at)
            return false;
        record.rawName = QByteArray(bytes + CentralRecordSize, nameSize);
        record.name = QString::fromUtf8(record.rawName);
        if (!applyZip64(bytes + CentralRecordSize + nameSize, extraSize, &record, &offset, &disk)
            || disk != 0 || offset > quint64(directory.start - prefix))
            return false;
        record.localOffset = qint64(offset) + prefix;
        records->append(record);
        at += recordSize;
    }
    // Without a Zip64 end record the count holds only the lowest 16 bits of the true count.
    const quint64 found = quint64(records->size());
    if ((directory.fullCount ? found : found & 0xFFFF) != directory.count)
        return false;

    // Each entry's local header, and the span from it to the end of the data: the spans must
    // follow one another without overlap and end before the central directory, so that no
    // byte of the package is unpacked twice.
    struct Span
    {
        qint64 start;
        qint64 end;
    };
    QVector<Span> spans;
    spans.reserve(records->size());
    for (Record &record : *records) {
        const char *header = package.view(record.localOffset, LocalHeaderSize);
        if (header == nullptr || std::memcmp(header, "PK\x03\x04", 4) != 0
            || int(littleEndian(header + 8, 2)) != record.method)
            return false;
        const int nameSize = int(littleEndian(header + 26, 2));
        const int extraSize = int(littleEndian(header + 28, 2));
        if (nameSize != record.rawName.size())
            return false;
        const char *name = package.view(record.localOffset + LocalHeaderSize, nameSize);
        if (name == nullptr || std::memcmp(name, record.rawName.constData(), size_t(nameSize)) != 0)
            return false;
        record.dataOffset = record.localOffset + LocalHeaderSize + nameSize + extraSize;
        if (record.packedSize > quint64(directory.start - record.dataOffset))
            return false;
        spans.append({ record.localOffset, record.dataOffset + qint64(record.packedSize) });
    }
    std::sort(spans.begin(), spans.end(),
        [](const Span &a, const Span &b) { return a.start < b.start; });
    for (int i = 0; i + 1 < spans.size(); ++i) {
        if (spans.at(i).end > spans.at(i + 1).start)
            return false;
    }
    return true;
}

} // namespace zipentry
