/*
 * Writes and reads numbers and raw bytes in little-endian order, whatever the byte order of the
 * machine. The writer appends to a growing buffer; the reader moves a position through bytes it
 * does not own and checks the remaining length before each read.
 */
#include "core/store/byte_io.h"

#include "core/store/box_error.h"

#include <QtEndian>

#include <bit>

namespace {

constexpr qsizetype kInitialCapacity = 4096;

}  // namespace

ByteWriter::ByteWriter() {
    m_bytes.reserve(kInitialCapacity);
}

void ByteWriter::reserveFor(qsizetype extra) {
    const qsizetype needed = m_bytes.size() + extra;
    if (needed <= m_bytes.capacity()) return;
    // Reserves at least twice the need, rounded up to a power of two, so appends rarely
    // reallocate: needing 4200 bytes asks for 16384.
    m_bytes.reserve(qsizetype(std::bit_ceil(quint64(needed) * 2)));
}

void ByteWriter::writeUint8(quint8 value) {
    reserveFor(1);
    m_bytes.append(char(value));
}

void ByteWriter::writeUint32(quint32 value) {
    char raw[4];
    qToLittleEndian(value, raw);
    writeBytes(QByteArrayView(raw, 4));
}

void ByteWriter::writeDouble(double value) {
    char raw[8];
    qToLittleEndian(std::bit_cast<quint64>(value), raw);
    writeBytes(QByteArrayView(raw, 8));
}

void ByteWriter::writeBytes(QByteArrayView bytes) {
    reserveFor(bytes.size());
    m_bytes.append(bytes.data(), bytes.size());
}

// Overwrites four bytes already written, for a value known only later; the size does not change.
void ByteWriter::patchUint32(qsizetype position, quint32 value) {
    Q_ASSERT(position >= 0 && position + 4 <= m_bytes.size());
    qToLittleEndian(value, m_bytes.data() + position);
}

ByteReader::ByteReader(QByteArrayView data) : m_data(data) {}

void ByteReader::require(qint64 count) const {
    // Throws before the position moves, so a failed read consumes nothing.
    if (count < 0 || count > remaining()) throw BoxError(QStringLiteral("Not enough bytes available."));
}

quint8 ByteReader::readUint8() {
    require(1);
    return quint8(m_data[m_position++]);
}

quint32 ByteReader::readUint32() {
    require(4);
    const quint32 value = qFromLittleEndian<quint32>(m_data.data() + m_position);
    m_position += 4;
    return value;
}

double ByteReader::readDouble() {
    require(8);
    const quint64 bits = qFromLittleEndian<quint64>(m_data.data() + m_position);
    m_position += 8;
    return std::bit_cast<double>(bits);
}

// Returns a view, not a copy: it is valid only as long as the bytes given to the reader.
QByteArrayView ByteReader::readBytes(qsizetype count) {
    require(count);
    const QByteArrayView bytes = m_data.sliced(m_position, count);
    m_position += count;
    return bytes;
}
