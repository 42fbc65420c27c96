#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>

// A drop-down-like box showing the chosen date, or a placeholder while none is chosen, with a
// calendar icon. Clicking it (or Space, Enter, F4, Alt+Down) opens a DatePickerDialog between
// the earliest and latest dates, starting on the chosen date, else on the initial date (today
// unless set). A picked day becomes the date; cancelling keeps it. Every date it holds lies in
// the range.
//
// Object name: "dateField".
class DateField : public QWidget {
    Q_OBJECT

public:
    explicit DateField(QWidget* parent = nullptr);

    // Brings the chosen date into the new range. A null bound leaves that side open; a latest
    // date before the earliest one becomes the earliest one.
    void setDateRange(QDate earliest, QDate latest);
    QDate earliestDate() const { return m_earliest; }
    QDate latestDate() const { return m_latest; }

    // Where the picker starts while no date is chosen; a null date means today.
    void setInitialDate(QDate date) { m_initial = date; }

    // The chosen date, or a null date when none is chosen.
    QDate date() const { return m_date; }
    // Chooses `date` brought into the range; a null date clears the choice.
    void setDate(QDate date);
    void clear() { setDate({}); }

    void setPlaceholderText(const QString& text);
    // As in QDate::toString; "yyyy-MM-dd" by default.
    void setDisplayFormat(const QString& format);
    // What the box shows: the date in the display format, or the placeholder.
    QString text() const;

    // Opens the picker; completes when it is answered.
    QCoro::Task<> pick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Any change of date(), also from setDate().
    void dateChanged(QDate date);
    // The user picked a day in the picker (also the one already chosen).
    void datePicked(QDate date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void initStyleOption(struct QStyleOptionComboBox* option) const;

    QDate m_date;
    QDate m_initial;
    QDate m_earliest;
    QDate m_latest;
    QString m_placeholder;
    QString m_format = QStringLiteral("yyyy-MM-dd");
    QIcon m_icon;
    bool m_pressed = false;
};
