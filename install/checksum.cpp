#include "install/checksum.h"

#include <zlib.h>

#include <algorithm>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define INSTALLER_CRC32_CLMUL
#include <immintrin.h>
#endif

namespace {

// zlib takes its lengths as z_size_t, which is narrower than size_t on some builds.
quint32 zlibCrc32(quint32 crc, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece = std::min<std::size_t>(size, 1U << 30);
        crc = quint32(crc32_z(crc, data, z_size_t(piece)));
        data += piece;
        size -= piece;
    }
    return crc;
}

#ifdef INSTALLER_CRC32_CLMUL

// The CRC is the remainder of the message, as a polynomial over GF(2), divided by this one
// (x^32 + ...; bit n stands for x^n).
constexpr quint64 Polynomial = 0x104C11DB7;

// x^n mod the polynomial, bit d standing for x^d.
constexpr quint32 xPowMod(int n)
{
    quint64 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (quint64(1) << 32))
            r ^= Polynomial;
    }
    return quint32(r);
}

// ZIP's CRC takes the first bit of the message, bit 0 of its first byte, as its highest
// power: loaded as 64 bits from little-endian memory, bit i of a word stands for x^(63 - i).
// A remainder (of degree 31 at most) is kept the same way.
constexpr quint64 reflected(quint32 remainder)
{
    quint64 r = 0;
    for (int d = 0; d < 32; ++d) {
        if (remainder & (quint32(1) << d))
            r |= quint64(1) << (63 - d);
    }
    return r;
}

// The carry-less product of two such words stands one power too low in its 128 bits (bit k is
// x^(126 - k) where the layout has x^(127 - k)), so the constants carry one power less: moving
// 128 bits of the message (a high half H, its first 8 bytes, and a low half L) on by shift bits
// is H x^(64 + shift) + L x^shift, reduced, which fits in 128 bits again.
constexpr quint64 foldHigh(int shift)
{
    return reflected(xPowMod(64 + shift - 1));
}
constexpr quint64 foldLow(int shift)
{
    return reflected(xPowMod(shift - 1));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i value, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x00),
        _mm_clmulepi64_si128(value, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const unsigned char *data)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data));
}

// Four lanes of 16 bytes, each moved on by the 64 bytes of a block and added to that block's
// part, then the lanes into one and 16 bytes at a time to what is left. What remains is 16
// bytes with the same remainder as the whole message: zlib's CRC of those bytes (the initial
// inversion already in the message) is the CRC, and zlib takes the last bytes too.
__attribute__((target("pclmul,sse2"))) quint32 clmulCrc32(
    quint32 crc, const unsigned char *data, std::size_t size)
{
    const __m128i by64 = _mm_set_epi64x(qint64(foldLow(512)), qint64(foldHigh(512)));
    const __m128i by16 = _mm_set_epi64x(qint64(foldLow(128)), qint64(foldHigh(128)));
    // The initial value of the CRC's register is the same as these bits added to the
    // message's first 32.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(~crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    size -= 64;
    for (; size >= 64; data += 64, size -= 64) {
        x0 = _mm_xor_si128(fold(x0, by64), load(data));
        x1 = _mm_xor_si128(fold(x1, by64), load(data + 16));
        x2 = _mm_xor_si128(fold(x2, by64), load(data + 32));
        x3 = _mm_xor_si128(fold(x3, by64), load(data + 48));
    }
    x1 = _mm_xor_si128(fold(x0, by16), x1);
    x2 = _mm_xor_si128(fold(x1, by16), x2);
    x3 = _mm_xor_si128(fold(x2, by16), x3);
    for (; size >= 16; data += 16, size -= 16)
        x3 = _mm_xor_si128(fold(x3, by16), load(data));
    alignas(16) unsigned char rest[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rest), x3);
    // zlib's crc32(c, ...) is the register started at ~c and inverted at the end: started at 0.
    return zlibCrc32(zlibCrc32(0xFFFFFFFFU, rest, sizeof rest), data, size);
}

bool hasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

#endif

} // namespace

namespace checksum {

quint32 crc32(quint32 crc, const char *data, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
#ifdef INSTALLER_CRC32_CLMUL
    if (size >= 64 && hasClmul())
        return clmulCrc32(crc, bytes, size);
#endif
    return zlibCrc32(crc, bytes, size);
}

bool crc32IsAccelerated()
{
#ifdef INSTALLER_CRC32_CLMUL
    return hasClmul();
#else
    return false;
#endif
}

} // namespace checksum
