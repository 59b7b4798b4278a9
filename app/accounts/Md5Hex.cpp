#include "accounts/Md5Hex.h"

#include "platform/GbkText.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace radirivo {

namespace {

using u32 = std::uint32_t;

u32 rotl(u32 x, int s) {
    // A count outside 0..31 is a programming error, not something to wrap.
    if (s < 0 || s > 31)
        throw std::overflow_error("shift count out of range");
    return s == 0 ? x : (x << s) | (x >> (32 - s));
}

// T[i] = floor(2^32 * |sin(i + 1)|), as the RFC tabulates it.
constexpr std::array<u32, 64> T = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr std::array<int, 16> S = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void transform(std::array<u32, 4> &state, const unsigned char *block) {
    u32 X[16];
    for (int i = 0; i < 16; ++i)
        X[i] = u32(block[i * 4]) | (u32(block[i * 4 + 1]) << 8) | (u32(block[i * 4 + 2]) << 16) |
               (u32(block[i * 4 + 3]) << 24);
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        u32 f;
        int k;
        const int round = i / 16;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        const u32 next = b + rotl(a + f + X[k] + T[i], S[round * 4 + i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

QString md5HexOfBytes(const QByteArray &bytes) {
    std::array<u32, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    QByteArray msg = bytes;
    const std::uint64_t bitLength = std::uint64_t(bytes.size()) * 8;
    msg.append(char(0x80));
    while (msg.size() % 64 != 56)
        msg.append(char(0));
    for (int i = 0; i < 8; ++i)
        msg.append(char((bitLength >> (8 * i)) & 0xff));
    const auto *data = reinterpret_cast<const unsigned char *>(msg.constData());
    for (qsizetype off = 0; off < msg.size(); off += 64)
        transform(state, data + off);

    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(32);
    for (u32 word : state)
        for (int i = 0; i < 4; ++i) {
            const unsigned byte = (word >> (8 * i)) & 0xff;
            out += QLatin1Char(digits[byte >> 4]);
            out += QLatin1Char(digits[byte & 0xf]);
        }
    return out;
}

QString Md5Hex(const QString &text) {
    return md5HexOfBytes(toGbk(text));
}

} // namespace radirivo
