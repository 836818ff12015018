#include "install/checksum.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <zlib.h>

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

quint32 zlibCrc(quint32 crc, const QByteArray &bytes)
{
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef *>(bytes.constData()),
        z_size_t(bytes.size())));
}

} // namespace

class tst_Checksum : public QObject
{
    Q_OBJECT
private slots:
    void knownValues_data();
    void knownValues();
    void matchesZlib_data();
    void matchesZlib();
    void usesTheProcessorWhereItCan();
};

void tst_Checksum::knownValues_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("expected");
    QByteArray counting;
    for (int i = 0; i < 1024; ++i)
        counting.append(char(i % 256));
    QTest::newRow("nothing") << QByteArray() << 0U;
    QTest::newRow("the usual check") << QByteArray("123456789") << 0xCBF43926U;
    QTest::newRow("64 zero bytes") << QByteArray(64, '\0') << 0x758D6336U;
    QTest::newRow("100 bytes of ones") << QByteArray(100, '\xff') << 0x03D28681U;
    QTest::newRow("0 to 255, four times") << counting << 0xB70B4C26U;
}

void tst_Checksum::knownValues()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, expected);
    QCOMPARE(checksum::crc32(0, data.constData(), size_t(data.size())), expected);
}

// Lengths around the 64-byte blocks and the 16-byte steps of the fast path, data that start
// at odd addresses, a CRC carried on from earlier data, and the same data given in two parts.
void tst_Checksum::matchesZlib_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("initial");
    QTest::addColumn<int>("split");
    const int sizes[] = { 1, 15, 16, 63, 64, 65, 79, 80, 81, 127, 128, 129, 191, 1000, 65549,
        1048576 + 5 };
    for (const int size : sizes) {
        QTest::addRow("%d bytes", size) << size << 0 << 0U << -1;
        QTest::addRow("%d bytes at an odd address", size) << size << 7 << 0U << -1;
        QTest::addRow("%d bytes after earlier data", size) << size << 1 << 0x9ABCDEF0U << -1;
        QTest::addRow("%d bytes in two parts", size) << size << 3 << 0U << size / 3;
    }
}

void tst_Checksum::matchesZlib()
{
    QFETCH(int, size);
    QFETCH(int, offset);
    QFETCH(quint32, initial);
    QFETCH(int, split);
    const QByteArray buffer = randomBytes(size + offset, quint32(size));
    const QByteArray data = buffer.mid(offset);
    const quint32 expected = zlibCrc(initial, data);
    if (split < 0) {
        QCOMPARE(checksum::crc32(initial, buffer.constData() + offset, size_t(size)), expected);
    } else {
        const quint32 first = checksum::crc32(initial, buffer.constData() + offset, size_t(split));
        QCOMPARE(checksum::crc32(first, buffer.constData() + offset + split, size_t(size - split)),
            expected);
    }
}

// A build or a dispatch that quietly falls back to the slow path computes the same values.
void tst_Checksum::usesTheProcessorWhereItCan()
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    if (!__builtin_cpu_supports("pclmul"))
        QSKIP("this processor has no carry-less multiply");
    QVERIFY(checksum::crc32IsAccelerated());
#else
    QSKIP("only x86 builds have the fast path");
#endif
}

QTEST_GUILESS_MAIN(tst_Checksum)
#include "tst_checksum.moc"
