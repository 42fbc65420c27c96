/*
 * Sets text one line per printed line in a monospaced font sized from the widest line.
 * rollLayout() derives the page height from that font and the number of lines, writePdf() gives
 * this layout to a PDF writer before paint() draws on it, and renderImage() draws it onto an
 * image. paint() and renderImage() share fittingFont() and drawLines(). The font size is worked
 * out in points, so it does not depend on the resolution of the target.
 */
#include "ui/platform/receipt_page.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace ReceiptPage {
namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerInch = 72.0;

// Blank lines inside the text stay. An empty text gives no lines at all, since its single empty
// piece is dropped.
QStringList linesOf(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    // The text ends with a line break: no empty line after the last one.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

qsizetype widestLine(const QStringList& lines) {
    // Starts at 1 so that a text without characters still has a column to size the font by.
    qsizetype widest = 1;
    for (const QString& line : lines) widest = std::max(widest, line.size());
    return widest;
}

QFont monospaced(double pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSizeF(pointSize);
    return font;
}

// Font metrics in points, measured on a fine device so that they hold for any printer or image
// (a screen's metrics are rounded to its coarse pixels).
QFontMetricsF pointMetrics(const QFont& font, double* pointsPerUnit) {
    constexpr int kMeasuringDpi = 1200;
    // Built once and never drawn on; the single pixel only carries the resolution, 1200 / 25.4 *
    // 1000 = 47244 dots per metre.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMetre = qRound(kMeasuringDpi / kMillimetresPerInch * 1000);
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }();
    *pointsPerUnit = kPointsPerInch / kMeasuringDpi;
    return QFontMetricsF(font, &device);
}

// The font whose `columns` characters fit `width` points, no larger than 10 pt and no smaller
// than 5 pt. Monospaced advances grow in proportion to the point size.
QFont fittingFont(qsizetype columns, double widthPoints) {
    double scale = 0;
    const QFontMetricsF metrics = pointMetrics(monospaced(kLargestPointSize), &scale);
    // A character of slack against rounding on the target device.
    const double advancePoints = metrics.horizontalAdvance(QString(columns + 1, QLatin1Char('M'))) * scale;
    // With a font whose characters are 0.6 em wide, 32 columns are measured as 33 * 6 = 198 points
    // at 10 pt; on 141.7 printable points that gives 10 * 141.7 / 198, about 7.2 pt.
    const double size = kLargestPointSize * widthPoints / advancePoints;
    return monospaced(std::clamp(size, kSmallestPointSize, kLargestPointSize));
}

double lineHeightPoints(const QFont& font) {
    double scale = 0;
    return pointMetrics(font, &scale).lineSpacing() * scale;
}

double printableWidthPoints() {
    // For the roll this is 58 - 2 * 4 = 50 mm, or about 141.7 points.
    return (kRollWidthMm - 2 * kMarginMm) * kPointsPerInch / kMillimetresPerInch;
}

void drawLines(QPainter& painter, const QRectF& area, const QStringList& lines, const QFont& font,
               const std::function<bool()>& nextPage) {
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Measured on the painter's own device, because y and the area count in its units and not in
    // points.
    const QFontMetricsF metrics(font, painter.device());
    const double lineHeight = metrics.lineSpacing();
    double y = area.top();
    for (const QString& line : lines) {
        // Half a unit of tolerance keeps a line that overshoots by rounding alone. The second test
        // draws a line at the top even if it is taller than the area; without it the first page
        // would stay blank.
        if (y + lineHeight > area.bottom() + 0.5 && y > area.top()) {
            if (!nextPage()) return;
            y = area.top();
        }
        // drawText() expects the baseline, which lies one ascent below the top of the line.
        painter.drawText(QPointF(area.left(), y + metrics.ascent()), line);
        y += lineHeight;
    }
}

}  // namespace

QPageLayout rollLayout(const QString& text) {
    const QStringList lines = linesOf(text);
    const QFont font = fittingFont(widestLine(lines), printableWidthPoints());
    const double lineHeightMm = lineHeightPoints(font) * kMillimetresPerInch / kPointsPerInch;
    // A line of slack, so that rounding never pushes the last line onto a page of its own.
    const double heightMm = (lines.size() + 1) * lineHeightMm + 2 * kMarginMm;
    // ExactMatch keeps the computed height; Qt's default fuzzy match may replace it with a
    // standard size close by.
    const QPageSize roll(QSizeF(kRollWidthMm, heightMm), QPageSize::Millimeter,
                         QStringLiteral("Receipt roll 58 mm"), QPageSize::ExactMatch);
    return QPageLayout(roll, QPageLayout::Portrait, QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                       QPageLayout::Millimeter);
}

void paint(QPagedPaintDevice& device, const QString& text) {
    const QStringList lines = linesOf(text);
    const QPageLayout layout = device.pageLayout();
    const QRectF printablePoints = layout.paintRect(QPageLayout::Point);
    const QFont font = fittingFont(widestLine(lines), printablePoints.width());
    QPainter painter(&device);
    // The painter's origin is already the corner of the printable area, so only the size is taken;
    // adding the offset would apply the margins twice.
    const QRectF area(QPointF(0, 0), layout.paintRectPixels(device.logicalDpiX()).size());
    drawLines(painter, area, lines, font, [&device] { return device.newPage(); });
}

bool writePdf(const QString& text, const QString& filePath) {
    QPdfWriter writer(filePath);
    // Resolution and page layout are set before paint(), which reads both to size the font and the
    // area.
    writer.setResolution(600);
    writer.setCreator(QStringLiteral("ZANO POS"));
    writer.setPageLayout(rollLayout(text));
    paint(writer, text);
    return QFile::exists(filePath) && QFileInfo(filePath).size() > 0;
}

QImage renderImage(const QString& text, int dpi) {
    const QPageLayout layout = rollLayout(text);
    const QRect page = layout.fullRectPixels(dpi);
    // An image has no margins of its own, so this rectangle keeps its offset: 4 mm at 203 dpi is
    // about 32 pixels.
    const QRect printable = layout.paintRectPixels(dpi);
    QImage image(page.size(), QImage::Format_RGB32);
    // The painter turns point sizes into pixels by this resolution, so it has to be set before
    // painting.
    image.setDotsPerMeterX(qRound(dpi / kMillimetresPerInch * 1000));
    image.setDotsPerMeterY(qRound(dpi / kMillimetresPerInch * 1000));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = fittingFont(widestLine(linesOf(text)), layout.paintRect(QPageLayout::Point).width());
    // The layout was made for these same lines and has room for them all, and an image has no
    // second page to offer.
    drawLines(painter, QRectF(printable), linesOf(text), font, [] { return false; });
    return image;
}

}  // namespace ReceiptPage
