/*
 * Renders one stock period record as a card, built once in the constructor and not updated
 * afterwards. The status decides the lower half: "closed" brings the stock comparison and, if
 * there was one, the hand count, while any other status brings a close button. Dates pass through
 * formatDateTime(), whose empty result is handled differently for start and end. The card does not
 * close a period itself; it emits closeRequested() and leaves the work to whoever is connected.
 */
#include "features/inventory/period_card.h"

#include "core/format/moment_text.h"

#include "models/stock_period_comparison.h"
#include "ui/form_helpers.h"
#include "ui/theme.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kOrange(0xF5, 0x7C, 0x00);

// Plain text keeps period, branch and item names that contain markup characters from being
// rendered as rich text.
QLabel* line(QWidget* parent, const QString& text, const QString& objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The comparison is exact and case-sensitive, as in the constructor: "closed" gets the success
// colour and anything else, even an unknown status, gets orange. The text is upper-cased for
// display only, so "open" reads "OPEN".
QLabel* statusChip(QWidget* parent, const QString& status) {
    const QColor color = status == QLatin1String("closed") ? Theme::success() : kOrange;
    auto* chip = line(parent, status.toUpper(), QStringLiteral("periodCardStatus"));
    chip->setStyleSheet(
        QStringLiteral("QLabel#periodCardStatus { background: %1; color: white; border-radius: 9px;"
                       " padding: 2px 10px; font-weight: bold; }")
            .arg(Theme::readableOn(color, Qt::white).name()));
    return chip;
}

// Zero carries no sign here: 4 gives "+4", 0 gives "0" and -3 gives "-3". stockChangeText()
// differs by writing "+0".
QString signedUnits(qint64 units) {
    return (units > 0 ? QStringLiteral("+") : QString()) + QString::number(units);
}

}  // namespace

// Variance is counted minus expected, so a shortage is negative: expected 10 and 6, counted 8 and
// 7, give totals of 16 and 15 with variance -1, and item variances of -2 and +1. The list is
// walked twice because the totals line stands above the item lines. An empty count adds nothing,
// and a missing number counts as 0.
void PeriodCard::addStockCount(QVBoxLayout* layout, const QJsonArray& count) {
    if (count.isEmpty()) return;
    qint64 expected = 0;
    qint64 counted = 0;
    for (const QJsonValue& value : count) {
        expected += value.toObject().value(QStringLiteral("expected")).toInteger();
        counted += value.toObject().value(QStringLiteral("counted")).toInteger();
    }
    layout->addWidget(line(this,
                           tr("Stock count: expected %1, counted %2, variance %3")
                               .arg(expected)
                               .arg(counted)
                               .arg(signedUnits(counted - expected)),
                           QStringLiteral("periodCardStockCount")));
    for (const QJsonValue& value : count) {
        const QJsonObject item = value.toObject();
        const qint64 itemExpected = item.value(QStringLiteral("expected")).toInteger();
        const qint64 itemCounted = item.value(QStringLiteral("counted")).toInteger();
        auto* itemLine = line(this,
                              tr("• %1: expected %2, counted %3, variance %4")
                                  .arg(item.value(QStringLiteral("item_name")).toString())
                                  .arg(itemExpected)
                                  .arg(itemCounted)
                                  .arg(signedUnits(itemCounted - itemExpected)),
                              QStringLiteral("periodCardCountLine"));
        itemLine->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
        layout->addWidget(itemLine);
    }
}

std::optional<QString> PeriodCard::formatDateTime(const QString& stored) {
    return MomentText::ofStored(stored);
}

QString PeriodCard::stockChangeText(qint64 change) {
    return (change >= 0 ? QStringLiteral("+") : QString()) + QString::number(change) + tr(" units");
}

PeriodCard::PeriodCard(const BackendRecord& period, const QString& branchName, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("periodCard"));
    // Lets code that holds only the widget tell which period the card stands for.
    setProperty("periodId", period.id());
    setStyleSheet(cardStyleSheet(QStringLiteral("periodCard")));
    const QString status = period.getString(QStringLiteral("status"));
    const bool closed = status == QLatin1String("closed");

    auto* name =
        line(this, period.getString(QStringLiteral("period_name")), QStringLiteral("periodCardName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* top = new QHBoxLayout;
    // The stretch gives the name all spare width, which pushes the status chip to the right edge.
    top->addWidget(name, 1);
    top->addWidget(statusChip(this, status));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addLayout(top);
    layout->addWidget(line(this, tr("Branch: ") + branchName, QStringLiteral("periodCardBranch")));
    const QString started = formatDateTime(period.getString(QStringLiteral("start_date")))
                                .value_or(MomentText::of(QDateTime::currentDateTime()));
    layout->addWidget(line(this, tr("Started: ") + started, QStringLiteral("periodCardStarted")));
    const std::optional<QString> ended = formatDateTime(period.getString(QStringLiteral("end_date")));
    if (ended) layout->addWidget(line(this, tr("Ended: ") + *ended, QStringLiteral("periodCardEnded")));

    if (closed) {
        // The change is worked out from the two snapshots held in the record, taken at the start
        // and the end, so the card needs no request of its own.
        const StockPeriodComparison comparison =
            StockPeriodComparison::of(period.getList(QStringLiteral("starting_stock_snapshot")),
                                      period.getList(QStringLiteral("ending_stock_snapshot")));
        layout->addWidget(line(this, tr("Stock Change: ") + stockChangeText(comparison.stockChange),
                               QStringLiteral("periodCardChange")));
        layout->addWidget(
            line(this, tr("Items Sold: %1, Added: %2").arg(comparison.itemsSold).arg(comparison.itemsAdded),
                 QStringLiteral("periodCardCounts")));
        addStockCount(layout, period.getList(QStringLiteral("stock_count")));
    } else {
        auto* close = new QPushButton(tr("Close Period"), this);
        close->setObjectName(QStringLiteral("periodCardCloseButton"));
        close->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
        // Forwards the click without the period's id; a receiver takes it from the card or from
        // its own connection.
        connect(close, &QPushButton::clicked, this, &PeriodCard::closeRequested);
        auto* row = new QHBoxLayout;
        row->addWidget(close);
        row->addStretch();
        layout->addLayout(row);
    }
}
