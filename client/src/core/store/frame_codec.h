#pragma once

#include "core/store/box_key.h"
#include "core/store/byte_io.h"

#include <QByteArrayView>
#include <QVariant>

#include <optional>
#include <vector>

// One record of a box's data file: a key with its new value, or without a value when the key
// was deleted.
struct Frame {
    BoxKey key;
    std::optional<QVariant> value;
    qint64 offset = 0;
    quint32 length = 0;
};

// Appends one frame for `key` (a deletion when `value` is empty) and returns its length.
// Throws BoxError for a text key longer than 255 UTF-8 bytes or a value that cannot be stored.
quint32 encodeFrame(ByteWriter& writer, const BoxKey& key, const std::optional<QVariant>& value);

struct ParsedFrames {
    std::vector<Frame> frames;
    // Where the first unreadable frame starts (a torn write or damaged bytes); empty when the
    // whole input was read.
    std::optional<qint64> corruptOffset;
};

// Reads frames from the start of a data file up to the first one whose length or checksum is
// wrong. A frame that passes its checksum but cannot be decoded throws BoxError: it was written
// that way, so it is not a torn tail and must not be cut off.
ParsedFrames parseFrames(QByteArrayView data);
