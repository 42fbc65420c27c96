#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Appends little-endian integers, doubles and raw bytes to a growing buffer.
class ByteWriter {
public:
    ByteWriter();

    void writeUint8(quint8 value);
    void writeUint32(quint32 value);
    void writeDouble(double value);
    void writeBytes(QByteArrayView bytes);
    // Overwrites four bytes already written at `position`.
    void patchUint32(qsizetype position, quint32 value);

    qsizetype size() const { return m_bytes.size(); }
    const QByteArray& bytes() const { return m_bytes; }

private:
    void reserveFor(qsizetype extra);

    QByteArray m_bytes;
};

// Reads little-endian integers, doubles and raw bytes; reading past the end throws BoxError.
class ByteReader {
public:
    explicit ByteReader(QByteArrayView data);

    quint8 readUint8();
    quint32 readUint32();
    double readDouble();
    QByteArrayView readBytes(qsizetype count);
    // Throws unless at least `count` more bytes are available.
    void require(qint64 count) const;

    qsizetype remaining() const { return m_data.size() - m_position; }

private:
    QByteArrayView m_data;
    qsizetype m_position = 0;
};
