#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QDialog>

#include <optional>

class QCalendarWidget;

// A modal calendar for picking one day between an earliest and a latest date (a null bound
// leaves that side open). It opens on the initial date, brought into the range. OK or a
// double-click/Enter on a day picks it; Cancel or Escape picks nothing.
//
// Object names: "datePickerDialog", "datePickerCalendar", "datePickerOk", "datePickerCancel".
class DatePickerDialog : public QDialog {
    Q_OBJECT

public:
    DatePickerDialog(QWidget* parent, QDate initial, QDate earliest, QDate latest);

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return m_calendar; }

    // Blocks in a nested event loop until answered.
    static std::optional<QDate> pick(QWidget* parent, QDate initial, QDate earliest, QDate latest);
    // The same without a nested event loop. Nothing also when `parent` is destroyed meanwhile.
    static QCoro::Task<std::optional<QDate>> pickAsync(QWidget* parent, QDate initial, QDate earliest,
                                                       QDate latest);

private:
    QCalendarWidget* m_calendar;
};

// `date` brought into [earliest, latest]; a null bound leaves that side open. A null date stays null.
QDate clampDate(QDate date, QDate earliest, QDate latest);
