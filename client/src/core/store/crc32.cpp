/*
 * Computes a CRC-32 one byte at a time: the low byte of the running value picks an entry from a
 * table built at compile time. Empty input gives 0.
 */
#include "core/store/crc32.h"

#include <array>

namespace {

constexpr std::array<quint32, 256> makeTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1U) ? (0xEDB88320U ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kTable = makeTable();

}  // namespace

quint32 crc32(QByteArrayView data) {
    quint32 crc = 0xFFFFFFFFU;
    for (const char byte : data) crc = kTable[(crc ^ static_cast<quint8>(byte)) & 0xFFU] ^ (crc >> 8);
    return ~crc;
}
