#pragma once

// Reads a ZIP package for the unzip worker's thread: its central directory, the place of each
// entry's data in the file, and the decoding of that data. The reading and the decoding are the
// worker's own rather than a library's, so that an entry is held to what the archive declares
// about it (its size, its CRC-32, its place in the file) and the data come from the package in
// large pieces.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

class QFile;
class QIODevice;

namespace zipentry {

// One record of the central directory, with the Zip64 values already in place.
struct Record
{
    QByteArray rawName;
    // The name as UTF-8, whatever the archive's flag says (bytes that are no UTF-8 become
    // replacement characters).
    QString name;
    int versionMadeBy = 0;
    quint16 flags = 0;
    int method = 0;
    quint32 crc = 0;
    quint64 packedSize = 0;
    quint64 size = 0;
    quint32 externalAttr = 0;
    // Where the local header starts, counted from the start of the file (bytes in front of the
    // archive, such as a self-extractor's stub, included).
    qint64 localOffset = 0;
    // Where the entry's data start in the file, once locate() found its local header.
    qint64 dataOffset = -1;
};

// A window on the package file: reads it in pieces of 256 KiB, so that the entries of small
// files come out of one read and a big entry's data are read straight into the buffer they are
// decoded from. Measured on a 512 MiB incompressible entry, pieces of 256 KiB (with 256 KiB of
// output) took a third less time than 64 KiB, and larger ones gained nothing more.
class PackageReader final
{
    Q_DISABLE_COPY_MOVE(PackageReader)
public:
    static constexpr qint64 WindowSize = 256 * 1024;

    explicit PackageReader(QFile &file);

    qint64 fileSize() const { return m_fileSize; }
    // size bytes at offset (at most WindowSize), valid until the next call; null when the file
    // ends before them or cannot be read.
    const char *view(qint64 offset, qint64 size);
    // The same for any size, as a copy.
    QByteArray read(qint64 offset, qint64 size);

private:
    QFile &m_file;
    qint64 m_fileSize = 0;
    QByteArray m_window;
    qint64 m_start = 0;
    qint64 m_length = 0;
};

// Reads every record of the central directory, walking it by its size (the 16-bit entry count
// of an archive without Zip64 records wraps at 65,536 and only has to agree modulo that), and
// finds each entry's data behind its local header, which must name the same entry with the same
// method. False for anything that contradicts itself: a directory that does not end where its
// end record says, records of another disk, local headers that are missing or differ, and
// entries whose bytes overlap one another or the central directory.
bool readDirectory(PackageReader &package, QVector<Record> *records);

// The raw bytes of one entry, piece by piece.
class Source
{
public:
    virtual ~Source() = default;
    // The next piece of the raw bytes in *data and *size, *size 0 at their end; false when they
    // cannot be read.
    virtual bool next(const char **data, qint64 *size) = 0;
};

// The raw bytes of an entry straight from the package, in pieces of the reader's window.
class EntryData final : public Source
{
public:
    EntryData(PackageReader &package, qint64 offset, quint64 size)
        : m_package(package), m_offset(offset), m_left(size)
    {
    }
    bool next(const char **data, qint64 *size) override;

private:
    PackageReader &m_package;
    qint64 m_offset;
    quint64 m_left;
};

// The ZIP compression methods decode() understands (stored, deflate, and bzip2 and LZMA where
// the build has their libraries).
bool isSupportedMethod(int method);

// Reads the entry's raw bytes from in to their end and writes the decoded data to out. True when
// the data decodes without error to exactly declaredSize bytes whose CRC-32 is crc; it stops
// and fails as soon as the data would grow beyond declaredSize, so a lying entry never writes
// more than it declared.
bool decode(int method, Source &in, QIODevice &out, quint64 declaredSize, quint32 crc);

// The dictionary an LZMA entry is decoded with: what its properties ask for, but never more
// than the entry's declared size (an LZMA stream never refers further back than the data it
// has produced), and not less than the 4 KiB the decoder needs.
quint32 lzmaDictionarySize(quint32 stated, quint64 declaredSize);

} // namespace zipentry
