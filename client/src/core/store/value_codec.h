#pragma once

#include "core/store/box_value.h"
#include "core/store/byte_io.h"

#include <QVariant>

// The type byte that leads every encoded value.
enum class ValueType : quint8 {
    Null = 0,
    Integer = 1,
    Double = 2,
    Bool = 3,
    Text = 4,
    ByteList = 5,
    IntegerList = 6,
    DoubleList = 7,
    BoolList = 8,
    TextList = 9,
    List = 10,
    Map = 11,
    LinkedKeyList = 12,
    DateTime = 16,
    BigInteger = 17,
    DateTimeWithZone = 18,
};

// Appends the type byte and payload of `value`. Throws BoxError for a value of a type the
// store cannot hold; the writer may then hold part of the value and is to be discarded.
void encodeValue(ByteWriter& writer, const QVariant& value);

// Reads one typed value. Throws BoxError for an unknown type byte or too few bytes.
QVariant decodeValue(ByteReader& reader);
