/*
 * Turns a key and an optional value into a checksummed frame, and splits a data file back into
 * such frames. A frame is a four-byte length, the key, the value if there is one, and a four-byte
 * CRC. The length counts the whole frame, itself and the CRC included; the CRC covers everything
 * before it. Parsing checks both before it decodes the key and value.
 */
#include "core/store/frame_codec.h"

#include "core/store/box_error.h"
#include "core/store/crc32.h"
#include "core/store/value_codec.h"

#include <QtEndian>

#include <limits>

namespace {

constexpr quint8 kIntegerKey = 0;
constexpr quint8 kTextKey = 1;
constexpr quint32 kMinimumFrameLength = 8;

void writeKey(ByteWriter& writer, const BoxKey& key) {
    if (key.isInteger()) {
        writer.writeUint8(kIntegerKey);
        writer.writeUint32(key.toInteger());
        return;
    }
    const QByteArray utf8 = key.toText().toUtf8();
    if (utf8.size() > BoxKey::kMaxTextBytes)
        throw BoxError(QStringLiteral("Text keys must be at most 255 bytes in UTF-8; this one has %1.")
                           .arg(utf8.size()));
    writer.writeUint8(kTextKey);
    writer.writeUint8(quint8(utf8.size()));
    writer.writeBytes(utf8);
}

BoxKey readKey(ByteReader& reader) {
    switch (reader.readUint8()) {
        case kIntegerKey:
            return BoxKey(reader.readUint32());
        case kTextKey: {
            const quint8 size = reader.readUint8();
            return BoxKey(QString::fromUtf8(reader.readBytes(size)));
        }
        default:
            throw BoxError(QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }
}

Frame decodeFrame(QByteArrayView frameBytes, qint64 offset) {
    // Between the length field and the checksum.
    ByteReader reader(frameBytes.sliced(4, frameBytes.size() - 8));
    Frame frame{readKey(reader), std::nullopt, offset, quint32(frameBytes.size())};
    // No bytes after the key means a deletion. A stored null still has its type byte, so the two
    // stay distinct.
    if (reader.remaining() > 0) frame.value = decodeValue(reader);
    return frame;
}

}  // namespace

quint32 encodeFrame(ByteWriter& writer, const BoxKey& key, const std::optional<QVariant>& value) {
    const qsizetype start = writer.size();
    // A placeholder, as the length is known only after the key and value are written. It must be
    // patched before the checksum is taken, which covers it.
    writer.writeUint32(0);
    writeKey(writer, key);
    if (value) encodeValue(writer, *value);
    // The added 4 is the checksum still to come. A deletion of an integer key takes 4 + 1 + 4 + 4
    // = 13 bytes.
    const qint64 length = writer.size() - start + 4;
    if (length > qint64(std::numeric_limits<quint32>::max()))
        throw BoxError(QStringLiteral("Cannot write a value of more than 4 GiB."));
    writer.patchUint32(start, quint32(length));
    writer.writeUint32(crc32(QByteArrayView(writer.bytes()).sliced(start)));
    return quint32(length);
}

ParsedFrames parseFrames(QByteArrayView data) {
    ParsedFrames result;
    qint64 offset = 0;
    while (offset < data.size()) {
        const qint64 left = data.size() - offset;
        if (left < 4) {
            result.corruptOffset = offset;
            break;
        }
        const quint32 length = qFromLittleEndian<quint32>(data.data() + offset);
        // Both bounds keep the slices and the checksum read below inside the data.
        if (length < kMinimumFrameLength || length > left) {
            result.corruptOffset = offset;
            break;
        }
        const QByteArrayView frameBytes = data.sliced(offset, length);
        const quint32 storedCrc = qFromLittleEndian<quint32>(frameBytes.data() + length - 4);
        if (crc32(frameBytes.first(length - 4)) != storedCrc) {
            result.corruptOffset = offset;
            break;
        }
        result.frames.push_back(decodeFrame(frameBytes, offset));
        offset += length;
    }
    return result;
}
