/*
 * Tests the input widgets of the user interface and the money formatter through what a user would
 * see or do. Key presses and mouse clicks go to real widgets, and signal spies count how often a
 * choice, a change or a load is reported. The picker tests register a handler first and then open
 * the dialog, since the handler has to act while the dialog is up. Web images come from a small
 * HTTP server inside the test process, so client and server take turns on the same event loop and
 * no outside network is needed.
 */
#include "core/data/country_data.h"
#include "core/format/money_format.h"
#include "modal_helpers.h"
#include "ui/date_field.h"
#include "ui/date_picker_dialog.h"
#include "ui/remote_image.h"
#include "ui/searchable_drop_down.h"
#include "ui/theme.h"

#include <QBuffer>
#include <QCalendarWidget>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Reads the model behind the popup's list, so after typing it gives the narrowed rows in the order
// shown, not the full set of items.
QStringList shownItems(SearchableDropDown* dropDown) {
    QStringList items;
    const QAbstractItemModel* model = dropDown->listView()->model();
    for (int row = 0; row < model->rowCount(); ++row) items << model->index(row, 0).data().toString();
    return items;
}

QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers GET /logo.png with a PNG image and every other path with 404, one request per connection.
class ImageServer : public QTcpServer {
public:
    explicit ImageServer(QByteArray png) : m_png(std::move(png)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = nextPendingConnection()) {
                // The socket is also the context object, so this connection ends with the socket
                // and the lambda cannot run on a deleted one.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one and parallel test runs do not collide.
        // url() reads that port and therefore needs a listening server.
        listen(QHostAddress::LocalHost);
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }

private:
    void answer(QTcpSocket* socket) {
        // A request may arrive in several pieces. They are collected for each socket until the
        // blank line that ends an HTTP header has come.
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        // The space after the name ends the path in the request line, so a longer path such as
        // /logo.png2 gets the 404 answer.
        const bool found = request.startsWith("GET /logo.png ");
        const QByteArray body = found ? m_png : QByteArray("not found");
        socket->write(
            (found ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" : "HTTP/1.1 404 Not Found\r\n") +
            QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body);
        // This closes the connection after the pending bytes are written, so the body is not cut
        // off. The disconnected signal then schedules the socket's deletion, which leaves the
        // pointer valid as a key for the line below.
        socket->disconnectFromHost();
        m_requests.remove(socket);
    }

    QByteArray m_png;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

}  // namespace

class UiInputsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Theme::apply(*qApp); }

    // --- SearchableDropDown ------------------------------------------------------------------

    void searchNarrowsToItemsContainingTheTextIgnoringCase_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("lower case") << "ken" << QStringList{"Kenya"};
        // Mozambique has the letters in the middle and Zambia at the start, so a search by prefix
        // would lose the first of them.
        QTest::newRow("inside the name") << "zam" << QStringList{"Mozambique", "Zambia"};
        // Guinea-Bissau is spelled with a non-breaking hyphen (U+2011), which does not compare
        // equal to an ordinary one. The order expected is that of the country list.
        QTest::newRow("capitals") << "GUINEA"
                                  << QStringList{"Equatorial Guinea", "Guinea",
                                                 QString::fromUtf16(u"Guinea\u2011Bissau"),
                                                 "Papua New Guinea"};
        QTest::newRow("no match") << "xyz" << QStringList{};
    }

    void searchNarrowsToItemsContainingTheTextIgnoringCase() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);

        SearchableDropDown dropDown;
        dropDown.addItems(CountryData::names());
        dropDown.show();
        dropDown.showPopup();
        // Before anything is typed the popup offers the full list, so the shorter list below is
        // the work of the search text.
        QCOMPARE(shownItems(&dropDown).size(), CountryData::names().size());

        QTest::keyClicks(dropDown.searchBox(), typed);
        QCOMPARE(shownItems(&dropDown), shown);
    }

    void choosingWithTheKeyboard() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* dropDown = new SearchableDropDown;
        dropDown->setPlaceholderText(QStringLiteral("Please select a country"));
        dropDown->setSearchPlaceholderText(QStringLiteral("Search country"));
        dropDown->addItems(CountryData::names());
        layout->addWidget(dropDown);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Adding items must not choose one: index -1 stands for no choice, and the placeholder has
        // its place then.
        QCOMPARE(dropDown->currentIndex(), -1);
        QSignalSpy chosen(dropDown, &SearchableDropDown::itemChosen);

        QTest::mouseClick(dropDown, Qt::LeftButton);
        QTRY_VERIFY(dropDown->isPopupVisible());
        QCOMPARE(dropDown->searchBox()->placeholderText(), QStringLiteral("Search country"));
        QVERIFY(dropDown->popup()->height() <= SearchableDropDown::kMaxPopupHeight);

        QTest::keyClicks(dropDown->searchBox(), QStringLiteral("guinea"));
        // Four countries match, with Guinea in row 1. From row 0, where typing leaves the
        // selection, the keys go to row 1, row 2 and back to row 1, and Return takes it.
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Down);
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Down);
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Up);
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Return);

        QVERIFY(!dropDown->isPopupVisible());
        QCOMPARE(dropDown->currentText(), QStringLiteral("Guinea"));
        // The index counts in the full list, although the choice was made in row 1 of the narrowed
        // one.
        QCOMPARE(dropDown->currentIndex(), CountryData::names().indexOf(QStringLiteral("Guinea")));
        // Moving through the rows reports nothing; the signal comes once, with the Return key.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toString(), QStringLiteral("Guinea"));

        // Opening again starts from the whole list with the choice selected.
        dropDown->showPopup();
        QCOMPARE(dropDown->searchBox()->text(), QString());
        QCOMPARE(shownItems(dropDown).size(), CountryData::names().size());
        QCOMPARE(dropDown->listView()->currentIndex().data().toString(), QStringLiteral("Guinea"));

        // Escape closes without choosing.
        QTest::keyClicks(dropDown->searchBox(), QStringLiteral("ken"));
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Escape);
        QVERIFY(!dropDown->isPopupVisible());
        QCOMPARE(dropDown->currentText(), QStringLiteral("Guinea"));
        QCOMPARE(chosen.size(), 1);

        // Enter on an empty result chooses nothing.
        dropDown->showPopup();
        QTest::keyClicks(dropDown->searchBox(), QStringLiteral("xyz"));
        QTest::keyClick(dropDown->searchBox(), Qt::Key_Return);
        QCOMPARE(dropDown->currentText(), QStringLiteral("Guinea"));
        QCOMPARE(chosen.size(), 1);
    }

    void choosingWithTheMouse() {
        SearchableDropDown dropDown;
        dropDown.addItems({QStringLiteral("Cash"), QStringLiteral("M-Pesa"), QStringLiteral("Card"),
                           QStringLiteral("Bank Transfer")});
        dropDown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dropDown));
        QSignalSpy chosen(&dropDown, &SearchableDropDown::itemChosen);

        dropDown.showPopup();
        // Capitals match Cash and Card, while M-Pesa and Bank Transfer do not contain the two
        // letters side by side.
        QTest::keyClicks(dropDown.searchBox(), QStringLiteral("CA"));
        QCOMPARE(shownItems(&dropDown), QStringList({QStringLiteral("Cash"), QStringLiteral("Card")}));

        QListView* list = dropDown.listView();
        // visualRect() gives viewport coordinates, so the click below has to go to the viewport
        // and not to the list itself.
        const QRect second = list->visualRect(list->model()->index(1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QVERIFY(!dropDown.isPopupVisible());
        QCOMPARE(dropDown.currentText(), QStringLiteral("Card"));
        // Card is row 1 of the narrowed list but item 2 of the four that were added; the full list
        // counts.
        QCOMPARE(dropDown.currentIndex(), 2);
        QCOMPARE(chosen.size(), 1);
    }

    // --- DateField ---------------------------------------------------------------------------

    void clampDateKeepsDatesInTheRange_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDate>("earliest");
        QTest::addColumn<QDate>("latest");
        QTest::addColumn<QDate>("expected");

        const QDate first(2020, 1, 1);
        const QDate last(2030, 1, 1);
        QTest::newRow("inside") << QDate(2024, 2, 29) << first << last << QDate(2024, 2, 29);
        QTest::newRow("on the earliest") << first << first << last << first;
        QTest::newRow("on the latest") << last << first << last << last;
        QTest::newRow("before") << QDate(2019, 12, 31) << first << last << first;
        QTest::newRow("after") << QDate(2030, 1, 2) << first << last << last;
        // A null date as an end of the range means no limit on that side, so 1999 stays as it is.
        QTest::newRow("no earliest") << QDate(1999, 1, 1) << QDate() << last << QDate(1999, 1, 1);
        QTest::newRow("no latest") << QDate(2099, 1, 1) << first << QDate() << QDate(2099, 1, 1);
        // No date is a valid state of the field and must not be turned into the earliest day.
        QTest::newRow("null stays null") << QDate() << first << last << QDate();
    }

    void clampDateKeepsDatesInTheRange() {
        QFETCH(QDate, date);
        QFETCH(QDate, earliest);
        QFETCH(QDate, latest);
        QFETCH(QDate, expected);

        QCOMPARE(clampDate(date, earliest, latest), expected);

        DateField field;
        // The same row is run through the widget. The range is set first, so it is setDate() that
        // has to bring the date inside.
        field.setDateRange(earliest, latest);
        field.setDate(date);
        QCOMPARE(field.date(), expected);
        // With a null date the field shows its prompt in place of a formatted date.
        QCOMPARE(field.text(), expected.isValid() ? expected.toString(QStringLiteral("yyyy-MM-dd"))
                                                  : QStringLiteral("Tap to select"));
    }

    void narrowingTheRangeMovesTheChosenDate() {
        DateField field;
        QSignalSpy changes(&field, &DateField::dateChanged);
        field.setDate(QDate(2025, 6, 15));
        field.setDateRange(QDate(2020, 1, 1), QDate(2024, 12, 31));
        QCOMPARE(field.date(), QDate(2024, 12, 31));
        // The first change is setDate(), the second the move from 15 June 2025 to the new latest
        // day. The field reports a date it moved by itself just like one that was set.
        QCOMPARE(changes.size(), 2);

        // A latest date before the earliest one collapses the range onto the earliest.
        field.setDateRange(QDate(2022, 3, 1), QDate(2021, 1, 1));
        // The latest day asked for, 1 January 2021, lies before the earliest, so both ends become
        // 1 March 2022 and the chosen date follows.
        QCOMPARE(field.latestDate(), QDate(2022, 3, 1));
        QCOMPARE(field.date(), QDate(2022, 3, 1));

        field.clear();
        QVERIFY(!field.date().isValid());
        QCOMPARE(field.text(), QStringLiteral("Tap to select"));
        // Two more changes have come: the move to 1 March 2022 and the clearing.
        QCOMPARE(changes.size(), 4);
    }

    void pickingADayWithThePicker() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new DateField;
        field->setDateRange(QDate(2020, 1, 1), QDate(2030, 1, 1));
        // The initial date is where the picker opens while the field has no date of its own; the
        // check of offered below relies on it.
        field->setInitialDate(QDate(2024, 5, 10));
        layout->addWidget(field);
        window.show();
        // Key presses and focus need an active window, not merely a visible one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy picked(field, &DateField::datePicked);

        QDate offered;
        // The handler is registered before the click that opens the picker. It captures by
        // reference, so offered has to live until it has run.
        whenModalShows<DatePickerDialog>([&](DatePickerDialog* picker) {
            offered = picker->selectedDate();
            // The key goes to the part of the calendar that holds the focus, as a real key press
            // would. One step to the right turns 10 May into 11 May.
            QTest::keyClick(picker->calendar()->focusWidget(), Qt::Key_Right);
            QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("datePickerOk")),
                              Qt::LeftButton);
        });
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_COMPARE(field->date(), QDate(2024, 5, 11));
        QCOMPARE(offered, QDate(2024, 5, 10));
        QCOMPARE(field->text(), QStringLiteral("2024-05-11"));
        QCOMPARE(picked.size(), 1);

        // The next time the picker starts on the chosen day; cancelling keeps it.
        whenModalShows<DatePickerDialog>([&](DatePickerDialog* picker) {
            offered = picker->selectedDate();
            // The selection moves before Escape is pressed, so the checks below show that
            // cancelling drops the new day and does not merely keep an untouched one.
            QTest::keyClick(picker->calendar()->focusWidget(), Qt::Key_Right);
            QTest::keyClick(picker->calendar()->focusWidget(), Qt::Key_Escape);
        });
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget() && offered.isValid());
        QCOMPARE(offered, QDate(2024, 5, 11));
        QCOMPARE(field->date(), QDate(2024, 5, 11));
        QCOMPARE(picked.size(), 1);
        // A closed picker must also be destroyed, or each opening would leave another child behind
        // in the window.
        QTRY_VERIFY(window.findChildren<DatePickerDialog*>().isEmpty());
    }

    void pickerStaysInsideTheRange() {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Read once, so that a run across midnight compares with the same day it passed to the
        // picker.
        const QDate latest = QDate::currentDate();

        // Starts on the initial date brought into the range; keys cannot leave the range.
        whenModalShows<DatePickerDialog>([](DatePickerDialog* picker) {
            QWidget* calendarView = picker->calendar()->focusWidget();
            QTest::keyClick(calendarView, Qt::Key_Right);
            QTest::keyClick(calendarView, Qt::Key_Down);
            // Return in the calendar accepts the picker without the OK button. The day before it
            // is still the latest one, since a day later and a week later both lie outside the
            // range.
            QTest::keyClick(calendarView, Qt::Key_Return);
        });
        // pick() returns its answer directly, so the handler that closes the dialog must be
        // registered beforehand, or this call would wait for a user.
        QCOMPARE(DatePickerDialog::pick(&window, latest.addYears(1), QDate(2020, 1, 1), latest), latest);

        whenModalShows<DatePickerDialog>([](DatePickerDialog* picker) {
            QWidget* calendarView = picker->calendar()->focusWidget();
            QTest::keyClick(calendarView, Qt::Key_Left);
            QTest::keyClick(calendarView, Qt::Key_Up);
            QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("datePickerOk")),
                              Qt::LeftButton);
        });
        // The initial date of 2010 is raised to 1 January 2020, and neither the day before nor the
        // week before can be reached from there.
        QCOMPARE(DatePickerDialog::pick(&window, QDate(2010, 7, 1), QDate(2020, 1, 1), latest),
                 QDate(2020, 1, 1));

        clickInNextModal(QStringLiteral("datePickerCancel"));
        // Cancelling gives an empty optional, which a caller can tell apart from every date. The
        // null initial date is accepted as well.
        QCOMPARE(DatePickerDialog::pick(&window, {}, QDate(2020, 1, 1), latest), std::nullopt);
    }

    // --- RemoteImage -------------------------------------------------------------------------

    void imageThatCannotLoadStaysEmptyAndHidden_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");  // empty: the file is not there

        QTest::newRow("missing file") << "missing.png" << QByteArray();
        // The name ends in .png but the content is text, so the failure has to come from decoding
        // and not from a missing file.
        QTest::newRow("not an image") << "notes.png" << QByteArray("just some text");
    }

    void imageThatCannotLoadStaysEmptyAndHidden() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }

        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* image = new RemoteImage;
        layout->addWidget(image);
        window.show();
        QSignalSpy failed(image, &RemoteImage::failed);

        image->setSource(path);
        // No waiting here: for a local file the failure is reported before setSource() returns.
        QCOMPARE(failed.size(), 1);
        QVERIFY(!image->hasImage());
        QVERIFY(image->pixmap().isNull());
        QVERIFY(!image->isVisible());
    }

    void localImagesShowAtTheTargetHeight_data() {
        QTest::addColumn<QString>("form");
        QTest::newRow("path") << "path";
        QTest::newRow("file URL") << "url";
        QTest::newRow("Qt resource") << "resource";
        QTest::newRow("qrc URL") << "qrc";
    }

    void localImagesShowAtTheTargetHeight() {
        QFETCH(QString, form);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logo.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(200, 100));
        // Closing flushes the PNG to disk; the file is read again by its path further down.
        file.close();
        // An image Qt itself ships as a resource.
        const QString resource =
            QStringLiteral("/qt-project.org/styles/commonstyle/images/standardbutton-apply-32.png");
        // Checked first, so that a Qt build without this picture fails here and is not mistaken
        // for a fault of the widget.
        QVERIFY(QFile::exists(QLatin1Char(':') + resource));

        QString source = path;
        if (form == QLatin1String("url")) source = QUrl::fromLocalFile(path).toString();
        if (form == QLatin1String("resource")) source = QLatin1Char(':') + resource;
        if (form == QLatin1String("qrc")) source = QStringLiteral("qrc:") + resource;
        const bool fromResource = form == QLatin1String("resource") || form == QLatin1String("qrc");
        // Kept as floating point, so the width expected below is not cut by an integer division.
        const QSizeF original = QImage(fromResource ? QLatin1Char(':') + resource : path).size();

        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* image = new RemoteImage;
        layout->addWidget(image);
        window.show();
        // With no source set the widget stays hidden even though its window is shown, so an absent
        // logo takes no room.
        QVERIFY(!image->isVisible());

        for (const int height : {40, 20}) {
            image->setTargetHeight(height);
            // The source is set in the first round only. In the second, changing the target height
            // alone has to rescale the picture already loaded.
            if (!image->hasImage()) image->setSource(source);
            QVERIFY(image->hasImage());
            QVERIFY(image->isVisible());
            // The size is compared in logical pixels, because on a high-density display the pixmap
            // itself may hold more pixels.
            const QSizeF shown = image->pixmap().deviceIndependentSize();
            QCOMPARE(shown.height(), qreal(height));
            // The width follows the original proportions: 200 x 100 becomes 80 wide at height 40
            // and 40 wide at height 20. One pixel is allowed for rounding.
            QVERIFY2(qAbs(shown.width() - original.width() * height / original.height()) <= 1,
                     qPrintable(QStringLiteral("%1 wide").arg(shown.width())));
        }

        image->setSource(QString());
        QVERIFY(!image->hasImage());
        QVERIFY(!image->isVisible());
    }

    void webImages() {
        ImageServer server(pngBytes(90, 30));
        QVERIFY(server.isListening());
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* image = new RemoteImage;
        layout->addWidget(image);
        window.show();
        QSignalSpy loaded(image, &RemoteImage::loaded);
        QSignalSpy failed(image, &RemoteImage::failed);

        image->setSource(server.url(QStringLiteral("/logo.png")));
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(image->isVisible());
        // No target height was set, so the default applies: 90 x 30 is enlarged to height 40,
        // which makes it 90 * 40 / 30 = 120 wide.
        QCOMPARE(image->pixmap().deviceIndependentSize(), QSizeF(120, 40));

        image->setSource(server.url(QStringLiteral("/missing.png")));
        // An HTTP error counts as a failed load although the server sends a body with it, and the
        // previous picture must not stay on show.
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(!image->isVisible());
        QVERIFY(image->pixmap().isNull());

        // A load replaced before it answered leaves no trace.
        image->setSource(server.url(QStringLiteral("/missing.png")));
        // Both sources are set without a turn of the event loop in between, so the first request
        // cannot have been answered yet.
        image->setSource(server.url(QStringLiteral("/logo.png")));
        QTRY_COMPARE(loaded.size(), 2);
        // Gives a late failure of the replaced request time to arrive before the count is checked
        // again.
        QTest::qWait(100);
        QCOMPARE(failed.size(), 1);
        QVERIFY(image->isVisible());

        // Nothing answers on a closed port.
        server.close();
        image->setSource(server.url(QStringLiteral("/logo.png")));
        QTRY_COMPARE(failed.size(), 2);
        QVERIFY(!image->isVisible());
    }

    // --- Money -------------------------------------------------------------------------------

    void formatMoneyUsesTheUnitedStatesPattern_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");

        QTest::newRow("thousands") << 1234.5 << "1,234.50";
        QTest::newRow("zero") << 0.0 << "0.00";
        QTest::newRow("small") << 7.0 << "7.00";
        QTest::newRow("millions") << 1234567.891 << "1,234,567.89";
        // Rounding has to come before grouping: 999.999 becomes 1000.00, and only then is there a
        // thousands group to separate.
        QTest::newRow("rounds up into a new group") << 999.999 << "1,000.00";
        QTest::newRow("negative") << -1234.567 << "-1,234.57";
        // The amount rounds to zero, and the minus sign has to go with it, so that no "-0.00" is
        // shown.
        QTest::newRow("negative rounding to zero") << -0.004 << "0.00";
        QTest::newRow("below a cent") << 0.004 << "0.00";
    }

    void formatMoneyUsesTheUnitedStatesPattern() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(formatMoney(amount), text);
    }

    void formatMoneyIgnoresTheDefaultLocale() {
        // A default-constructed QLocale is a copy of the current default, kept here so it can be
        // put back.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = formatMoney(1234.5);
        // Restored before the comparison, because a failing check returns at once and would leave
        // German formatting, which writes 1.234,50, to the tests that follow.
        QLocale::setDefault(previous);
        QCOMPARE(text, QStringLiteral("1,234.50"));
    }
};

QTEST_MAIN(UiInputsTest)
#include "ui_inputs_test.moc"
