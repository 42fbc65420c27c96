/*
 * Builds a modal calendar and offers two ways to run it: pick() waits inside exec(), while
 * pickAsync() awaits execAsync(). Both return selectedDate() when the dialog was accepted and an
 * empty optional otherwise. The dialog's own buttons and the calendar's activated signal all end
 * in QDialog's accept() or reject().
 */
#include "ui/date_picker_dialog.h"

#include "ui/dialog_async.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The earliest bound is applied last, so it wins in a reversed range: with earliest 10 May and
// latest 5 May, 20 May first becomes 5 May, then 10 May.
QDate clampDate(QDate date, QDate earliest, QDate latest) {
    if (!date.isValid()) return date;
    if (latest.isValid() && date > latest) date = latest;
    if (earliest.isValid() && date < earliest) date = earliest;
    return date;
}

DatePickerDialog::DatePickerDialog(QWidget* parent, QDate initial, QDate earliest, QDate latest)
    : QDialog(parent), m_calendar(new QCalendarWidget(this)) {
    setObjectName(QStringLiteral("datePickerDialog"));
    setWindowTitle(tr("Select date"));
    setModal(true);

    // A reversed range shrinks to the single day `earliest`, so the calendar never gets a maximum
    // below its minimum.
    if (earliest.isValid() && latest.isValid() && latest < earliest) latest = earliest;
    m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (earliest.isValid()) m_calendar->setMinimumDate(earliest);
    if (latest.isValid()) m_calendar->setMaximumDate(latest);
    // A null initial date is replaced by today first, since clampDate() would pass the null
    // through.
    m_calendar->setSelectedDate(
        clampDate(initial.isValid() ? initial : QDate::currentDate(), earliest, latest));
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);

    auto* buttons = new QDialogButtonBox(this);
    // Flat before it joins the box: style sheets read the property when the button is polished.
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("datePickerCancel"));
    cancel->setFlat(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("datePickerOk"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_calendar);
    layout->addWidget(buttons);
    m_calendar->setFocus();
}

QDate DatePickerDialog::selectedDate() const {
    return m_calendar->selectedDate();
}

std::optional<QDate> DatePickerDialog::pick(QWidget* parent, QDate initial, QDate earliest, QDate latest) {
    DatePickerDialog dialog(parent, initial, earliest, latest);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedDate();
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pickAsync(QWidget* parent, QDate initial, QDate earliest,
                                                              QDate latest) {
    QPointer<DatePickerDialog> dialog = new DatePickerDialog(parent, initial, earliest, latest);
    const int result = co_await execAsync(dialog);
    // The parent may have deleted the dialog during the wait; the QPointer is then null.
    if (!dialog) co_return std::nullopt;
    const QDate picked = dialog->selectedDate();
    // execAsync() leaves the dialog alive, so it is disposed of here for both outcomes.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return picked;
}
