#pragma once

#include <QColor>
#include <QIcon>

// Small line icons for the administrator screens, drawn in code so that they look the same on
// every platform and need no image files.
namespace AdminIcons {

QIcon person(const QColor& color);
// A shop front; `outlined` draws it hollow (an inactive branch).
QIcon store(const QColor& color, bool outlined);
QIcon lockReset(const QColor& color);
QIcon trash(const QColor& color);
QIcon refresh(const QColor& color);
QIcon image(const QColor& color);

inline QColor danger() { return QColor(0xD3, 0x2F, 0x2F); }
inline QColor success() { return QColor(0x43, 0xA0, 0x47); }
inline QColor muted() { return QColor(0x9E, 0x9E, 0x9E); }

}  // namespace AdminIcons
