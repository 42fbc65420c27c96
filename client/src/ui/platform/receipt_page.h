#pragma once

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QString>

class QPagedPaintDevice;
class QPainter;

// Lays a plain-text receipt out for paper: a monospaced font sized so that the widest line fits
// the printable width (a 32-column receipt fills a 58 mm roll; on A4 the font stays at 10 pt), one
// text line per printed line, a new page when one is full. Printing, PDF files and the PNG preview
// all draw through paint(), so what is previewed is what is printed.
namespace ReceiptPage {

constexpr double kRollWidthMm = 58.0;
constexpr double kMarginMm = 4.0;
constexpr double kLargestPointSize = 10.0;
constexpr double kSmallestPointSize = 5.0;

// A 58 mm wide page exactly as tall as the receipt, with 4 mm margins.
QPageLayout rollLayout(const QString& text);

// Draws the text on the device's pages, starting on its current page.
void paint(QPagedPaintDevice& device, const QString& text);

// Writes the text as a PDF file laid out on the roll. False when the file cannot be written.
bool writePdf(const QString& text, const QString& filePath);

// The roll page as an image at `dpi`, drawn as paint() draws it, on white.
QImage renderImage(const QString& text, int dpi = 203);

}  // namespace ReceiptPage
