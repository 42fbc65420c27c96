#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// CRC-32 with the reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF and final complement.
quint32 crc32(QByteArrayView data);
