/*
 * Exercises a scrolling list of records from the model up to mouse and keyboard use. Records are
 * built from JSON, present() turns each into a row description, and RecordListModel, the screen's
 * filter and the row widgets carry it to the display. The recurring check is that setRecords()
 * adapts the list in place, so selection, scroll position and widgets outlive a live update. Each
 * screen test builds its own window through a small wrapper that finds rows and buttons by record
 * id. Asynchronous loads are held back by a signal the test emits, so the loading state can be
 * checked before the answer arrives.
 */
#include "ui/list_screen.h"
#include "core/errors/app_exception.h"
#include "task_watch.h"
#include "ui/elided_label.h"
#include "ui/record_list_model.h"
#include "ui/row_list_view.h"
#include "ui/row_widget.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A record with a name, an optional note (a second line) and an active flag (a switch).
BackendRecord record(const QString& id, const QString& name, bool active = true, const QString& note = {}) {
    return BackendRecord::fromJson(
        QJsonObject{{"id", id}, {"name", name}, {"active", active}, {"note", note}});
}

// Describes one record as a row. The second string of each entry is the object name under which
// the tests later look up the label or button. An empty note yields no second line, so a row gains
// its "rowNote" label only once the record has a note. The fourth value of "activeSwitch" is its
// checked state, taken from the stored flag.
ListRow present(const BackendRecord& record) {
    ListRow row;
    row.title = {record.getString("name"), "rowName"};
    if (!record.getString("note").isEmpty()) row.lines = {{record.getString("note"), "rowNote"}};
    row.buttons = {{"editButton", QIcon(), "Edit"},
                   {"activeSwitch", QIcon(), "Active", record.getBool("active")}};
    return row;
}

// "r00", "r01", … named "Record 0", "Record 1", …
QList<BackendRecord> numbered(int count) {
    // Ids are padded to two digits while names are not: index 5 gives "r05" and "Record 5". The
    // padding keeps ids equally long up to 100 records.
    QList<BackendRecord> records;
    for (int i = 0; i < count; ++i)
        records << record(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Record %1").arg(i));
    return records;
}

// "a b* c" → records a, b, c; a star gives the record another name than it has without one.
QList<BackendRecord> parseRecords(const QString& spec) {
    // An empty spec gives an empty list, because empty parts are skipped. The loop copies each id
    // since the star is cut off it: "b" becomes id b named "B", and "b*" becomes id b named "B
    // (changed)". The two therefore count as the same record with different content.
    QList<BackendRecord> records;
    for (QString id : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool changed = id.endsWith(QLatin1Char('*'));
        if (changed) id.chop(1);
        records << record(id, changed ? id.toUpper() + QStringLiteral(" (changed)") : id.toUpper());
    }
    return records;
}

// Reads the ids through the item role, so it works on the record model and on a proxy above it
// alike, in the order that model presents them.
QStringList idsOf(const QAbstractItemModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row, 0).data(RecordListModel::IdRole).toString();
    return ids;
}

// A list screen in a window of its own.
struct Screen {
    // The form card must be a choice at construction because it decides what scrolls: with a card
    // the whole page does, without one the list view itself. The window is activated since focus
    // and key tests need an active window.
    explicit Screen(bool withFormCard = false) {
        if (withFormCard) {
            auto* card = new QFrame;
            formInput = new QLineEdit(card);
            formInput->setObjectName("formInput");
            auto* layout = new QVBoxLayout(card);
            layout->addWidget(formInput);
            screen.setFormCard(card);
        }
        screen.resize(500, 400);
        screen.show();
        screen.activateWindow();
    }

    // Searches the widget tree, hidden rows included, so a null result means that no widget for
    // this id exists, not merely that a search has hidden it.
    RowWidget* row(const QString& id) const {
        for (RowWidget* row : screen.findChildren<RowWidget*>("listRow"))
            if (row->property("recordId").toString() == id) return row;
        return nullptr;
    }
    // Null both when the row is missing and when the row has no button of that name.
    QAbstractButton* button(const QString& id, const QString& name) const {
        RowWidget* widget = row(id);
        return widget ? widget->findChild<QAbstractButton*>(name) : nullptr;
    }
    // The records the screen shows, top to bottom, by their row widgets.
    QStringList shownIds() const {
        // Walks the filter's rows, so the order is the one after searching. isVisibleTo() asks
        // whether the widget would show along with the screen: a row scrolled out of sight still
        // counts, while one hidden explicitly or lacking a widget is left out.
        QStringList ids;
        for (int i = 0; i < screen.filter()->rowCount(); ++i)
            if (RowWidget* widget = screen.view()->rowWidget(i); widget && widget->isVisibleTo(&screen))
                ids << widget->recordId();
        return ids;
    }
    QScrollBar* scrollBar() const {
        // The page scroll area is found only when the screen was built with a form card; otherwise
        // the list view's own bar is the one that moves.
        auto* page = screen.findChild<QScrollArea*>("listScroll");
        return page ? page->verticalScrollBar() : screen.view()->verticalScrollBar();
    }
    QString selectedId() const {
        // An empty string stands for no selection as well as for several selected rows, so
        // comparing with an id also proves that exactly one row is selected.
        const QModelIndexList selected = screen.view()->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.first().data(RecordListModel::IdRole).toString() : QString();
    }

    // Initialised before the constructor body runs, which is why that body can already hand it the
    // form card and show it.
    ListScreen screen{"Records", {}, &present};
    QLineEdit* formInput = nullptr;
};

// Lets a task wait until the test opens it.
class Gate : public QObject {
    Q_OBJECT

public:
    // Wakes only tasks that are already waiting. An open() before wait() is lost, because the gate
    // keeps no state; for the same reason one gate can hold back several loads in turn.
    void open() { Q_EMIT opened(); }
    QCoro::Task<void> wait() { co_await qCoro(this, &Gate::opened); }

Q_SIGNALS:
    void opened();
};

// Both values are taken by copy because the coroutine goes on after the calling expression has
// ended, when references to temporaries would dangle. The gate is only pointed to and must outlive
// the task. With a failure text the task throws after the gate opens, and the records are not
// delivered.
QCoro::Task<QList<BackendRecord>> recordsAfter(Gate* gate, QList<BackendRecord> records,
                                               QString failure = {}) {
    co_await gate->wait();
    if (!failure.isEmpty()) throw AppException(failure);
    co_return records;
}

// The unreachable co_return is what makes this a coroutine. Without it the exception would leave
// the call itself, before perform() was entered; with it the exception is kept in the task and
// reaches whoever awaits it.
QCoro::Task<void> failing(QString message) {
    throw AppException(message);
    co_return;
}

}  // namespace

// Runs the model alone first and then whole screens. Every test function builds its own model or
// window, so none depends on what an earlier one left behind.
class ListScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so every screen is built with the application's theme
    // already in place.
    void initTestCase() { Theme::apply(*qApp); }

    // The "changes" column is the number of dataChanged signals expected, one for each kept record
    // whose content differs. In "all at once" b and d leave, e and f arrive and c moves ahead of
    // a; only c is both kept and renamed, hence 1. Inserted, removed and merely moved rows count
    // 0. In the repeated case the second b is ignored although its name differs.
    void modelTurnsIntoANewListInPlace_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("changes");
        QTest::newRow("from empty") << ""
                                    << "a b c"
                                    << "a b c" << 0;
        QTest::newRow("to empty") << "a b c"
                                  << ""
                                  << "" << 0;
        QTest::newRow("inserted at the top and inside") << "b d"
                                                        << "a b c d"
                                                        << "a b c d" << 0;
        QTest::newRow("runs removed") << "a b c d e"
                                      << "a e"
                                      << "a e" << 0;
        QTest::newRow("reversed") << "a b c d"
                                  << "d c b a"
                                  << "d c b a" << 0;
        QTest::newRow("changed in place") << "a b c"
                                          << "a b* c*"
                                          << "a b c" << 2;
        QTest::newRow("all at once") << "a b c d"
                                     << "e c* a f"
                                     << "e c a f" << 1;
        QTest::newRow("first of a repeated id counts") << "a"
                                                       << "b a b*"
                                                       << "b a" << 0;
    }

    // Persistent indexes taken before the update show whether the model announces its inserts,
    // removals and moves correctly: Qt adjusts such indexes only through those announcements.
    void modelTurnsIntoANewListInPlace() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QFETCH(int, changes);
        RecordListModel model(&present);
        // Checks the model's consistency at each signal it sends and reports a violation as a
        // failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords(parseRecords(before));
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row) kept << QPersistentModelIndex(model.index(row, 0));
        const QStringList keptIds = idsOf(model);
        // The spies are created after the first list is set, so they count only what the second
        // setRecords() causes.
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setRecords(parseRecords(after));

        QCOMPARE(idsOf(model).join(' '), expected);
        // A reset would produce the right ids too, but it would drop selection, scroll position
        // and persistent indexes, so it has to be ruled out separately.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), changes);
        // For an empty expectation split() gives one empty string, which matches no id, so every
        // old index must then be invalid.
        for (int i = 0; i < kept.size(); ++i) {
            // A row that stayed is followed to where it went; one that left is gone.
            if (expected.split(' ').contains(keptIds.at(i)))
                QCOMPARE(kept.at(i).data(RecordListModel::IdRole).toString(), keptIds.at(i));
            else
                QVERIFY(!kept.at(i).isValid());
        }
        // The name is compared only where the model holds this very record. In the repeated case
        // the list ends with b*, but the model kept the plain b, so that entry is passed over.
        for (const BackendRecord& wanted : parseRecords(after)) {
            const int row = model.rowOf(wanted.id());
            if (model.records().at(row) == wanted)
                QCOMPARE(model.index(row, 0).data().toString(), wanted.getString("name"));
        }
    }

    void liveUpdateKeepsSelectionScrollAndRowWidgets_data() {
        QTest::addColumn<bool>("withFormCard");
        QTest::newRow("list scrolls") << false;
        QTest::newRow("page scrolls") << true;
    }

    // Covers what a user would notice during a live update: the selected record, the scroll
    // position and the row widgets must all be the same afterwards, whether the list or the page
    // scrolls.
    void liveUpdateKeepsSelectionScrollAndRowWidgets() {
        QFETCH(bool, withFormCard);
        Screen s(withFormCard);
        s.screen.onRowActivated([](const BackendRecord&) {});
        QList<BackendRecord> records = numbered(40);
        s.screen.setRecords(records);
        // Waits for the layout. The range must be large enough for its middle to lie well away
        // from both ends, otherwise a jump to an end could go unnoticed.
        QTRY_VERIFY(s.scrollBar()->maximum() > 400);

        QTest::mouseClick(s.row("r20")->findChild<QLabel*>("rowName"), Qt::LeftButton);
        QCOMPARE(s.selectedId(), "r20");
        s.scrollBar()->setValue(s.scrollBar()->maximum() / 2);
        const int scrolled = s.scrollBar()->value();
        // QPointer turns null when its widget is destroyed, so the map later tells a reused widget
        // from one that was deleted.
        QHash<QString, QPointer<RowWidget>> widgets;
        for (const BackendRecord& r : records) widgets.insert(r.id(), s.row(r.id()));
        QSignalSpy resets(s.screen.filter(), &QAbstractItemModel::modelAboutToBeReset);

        // The feed's next list: one row removed above the selection, the selected one changed,
        // one new row below it.
        records.removeAt(5);
        // With r05 gone, r20 has moved from index 20 to 19. The insert at index 30 then lands
        // between r30 and r31.
        records[19] = record("r20", "Twenty", true, "renamed");
        records.insert(30, record("new", "Newcomer"));
        s.screen.setRecords(records);
        // Lets the event loop run, so that a delayed layout or deletion has its effect before the
        // checks below.
        QTest::qWait(50);

        QCOMPARE(resets.size(), 0);
        QCOMPARE(s.scrollBar()->value(), scrolled);
        QCOMPARE(s.selectedId(), "r20");
        QCOMPARE(s.screen.view()->currentIndex().data(RecordListModel::IdRole).toString(), "r20");
        // The same widget object must now show the new name and also a note line it did not have
        // before, so a row is refilled and not replaced.
        QCOMPARE(s.row("r20"), widgets.value("r20").data());
        QCOMPARE(s.row("r20")->findChild<QLabel*>("rowName")->text(), "Twenty");
        QCOMPARE(s.row("r20")->findChild<QLabel*>("rowNote")->text(), "renamed");
        QVERIFY(widgets.value("r05").isNull());
        QVERIFY(!s.row("r05"));
        QVERIFY(s.row("new"));
        for (const BackendRecord& r : records)
            if (r.id() != "new") QCOMPARE(s.row(r.id()), widgets.value(r.id()).data());
        QCOMPARE(s.shownIds(), idsOf(*s.screen.model()));
        // Walking the widget tree meets the rows in their order, the new one too.
        QStringList treeOrder;
        for (const RowWidget* row : s.screen.findChildren<RowWidget*>("listRow"))
            treeOrder << row->recordId();
        QCOMPARE(treeOrder, idsOf(*s.screen.model()));
    }

    // "mama" finds "Mama Mboga" as well as "Duka la Mama", so a match may lie anywhere in the
    // name. The expected values are ids, in list order.
    void searchFiltersRowsIgnoringCase_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing typed") << "" << QStringList{"mboga", "duka", "kibanda"};
        QTest::newRow("part of two names") << "mama" << QStringList{"mboga", "duka"};
        QTest::newRow("capitals") << "MBOGA" << QStringList{"mboga"};
        QTest::newRow("no name") << "zz" << QStringList{};
    }

    void searchFiltersRowsIgnoringCase() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        Screen s;
        s.screen.setSearchField("Search records");
        s.screen.setEmptyText("No records yet.");
        s.screen.setNoMatchText("No records found");
        // Once loading is over and no records were given, the text for an empty list shows. A
        // search without a match has a text of its own, checked further down.
        s.screen.setLoading(false);
        auto* empty = s.screen.findChild<QLabel*>("listEmptyText");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), "No records yet.");
        s.screen.setRecords(
            {record("mboga", "Mama Mboga"), record("duka", "Duka la Mama"), record("kibanda", "Kibanda")});
        QVERIFY(!empty->isVisible());

        auto* search = s.screen.findChild<QLineEdit*>("searchInput");
        QCOMPARE(search->placeholderText(), "Search records");
        // The keys arrive one by one, so the filter runs on each intermediate text as well.
        // Nothing is typed in the first row.
        QTest::keyClicks(search, typed);

        QCOMPARE(s.shownIds(), shown);
        QCOMPARE(empty->isVisible(), shown.isEmpty());
        if (shown.isEmpty()) QCOMPARE(empty->text(), "No records found");
        // A live update goes through the same search.
        s.screen.setRecords({record("ntilie", "Mama Ntilie"), record("mboga", "Mama Mboga")});
        // The expectation follows from the typed text: "Mama Ntilie" contains "" and "mama", but
        // neither "MBOGA" nor "zz".
        QCOMPARE(s.shownIds().contains("ntilie"),
                 QString("Mama Ntilie").contains(typed, Qt::CaseInsensitive));
        QVERIFY(!s.row("duka"));
    }

    // A search whose matches are scattered through a long list reaches the view as one change, not
    // as one removal per run of rows (each made the view lay out every row again: a minute for a
    // keystroke at 20 000 rows). Clearing it brings every row back with its widget.
    void scatteredSearchIsOneChangeAndClearingItRestoresTheRows() {
        Screen s;
        s.screen.setSearchField("Search records");
        // Matches and misses alternate, so searching for "odd" hides 200 separate runs of one row
        // each, the worst case for removal run by run.
        QList<BackendRecord> records;
        for (int i = 0; i < 400; ++i)
            records << record(QStringLiteral("r%1").arg(i), i % 2 ? QStringLiteral("Odd %1").arg(i) : "Even");
        s.screen.setRecords(records);
        s.screen.view()->settle();
        QSignalSpy removed(s.screen.filter(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy relaidOut(s.screen.filter(), &QAbstractItemModel::layoutChanged);

        auto* search = s.screen.findChild<QLineEdit*>("searchInput");
        search->setText("odd");  // one change of the text, as a paste
        QCOMPARE(s.screen.filter()->rowCount(), 200);
        // Either one removal or one layout change is accepted; only the total matters. Removing
        // run by run would give 200.
        QCOMPARE(removed.size() + relaidOut.size(), 1);

        search->clear();
        // Comes before the comparison because shownIds() leaves out a row whose widget is missing
        // or hidden.
        s.screen.view()->settle();
        QCOMPARE(s.shownIds(), idsOf(*s.screen.model()));
        QVERIFY(!s.screen.findChild<QLabel*>("listEmptyText")->isVisible());
    }

    // Takes a retryable screen through a failed load and a successful retry. The screen only
    // signals that a retry is wanted; the handler here starts the new load, as a screen's owner
    // would.
    void failedLoadShowsTheErrorPageAndRetries() {
        Screen s;
        s.screen.setRetryable(true);
        Gate gate;
        // Each load is watched by an entry of its own, so the failed first attempt and the retry
        // can be checked separately, and the size tells how often a load was started.
        QList<std::shared_ptr<TaskWatch<bool>>> loads;
        connect(&s.screen, &ListScreen::retryRequested, &s.screen,
                [&] { loads << watch(s.screen.load(recordsAfter(&gate, numbered(3)))); });
        loads << watch(s.screen.load(recordsAfter(&gate, {}, "Server unreachable")));
        // No waiting here: the loading state must be set as soon as load() is called, while the
        // task is still held at the gate.
        QVERIFY(s.screen.isLoading());
        QVERIFY(s.screen.findChild<QWidget*>("loadingIndicator")->isVisible());

        gate.open();
        QTRY_VERIFY(loads.first()->done);
        // The failure becomes the value false and a page on the screen; the exception does not
        // reach the caller.
        QCOMPARE(*loads.first()->value, false);
        QVERIFY(!s.screen.isLoading());
        auto* error = s.screen.findChild<QLabel*>("listErrorText");
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), "Error: Server unreachable");

        QTest::mouseClick(s.screen.findChild<QAbstractButton*>("retryButton"), Qt::LeftButton);
        // One click starts exactly one more load, and it does so within the click.
        QCOMPARE(loads.size(), 2);
        QVERIFY(s.screen.isLoading());
        gate.open();
        QTRY_VERIFY(loads.last()->done);
        QCOMPARE(*loads.last()->value, true);
        QVERIFY(!error->isVisible());
        QCOMPARE(s.shownIds(), QStringList({"r00", "r01", "r02"}));
    }

    void failedActionTellsAndKeepsTheRows() {
        Screen s;
        s.screen.setRecords(numbered(2));
        // Unlike a failed load, a failed action gets no error page. The given prefix and the
        // exception's text are joined in the snack bar, and the list stays usable.
        const auto action = watch(s.screen.perform(failing("Not allowed"), "Error deleting record: "));
        QTRY_VERIFY(action->done);
        QCOMPARE(*action->value, false);
        QCOMPARE(SnackBar::currentText(&s.screen), "Error deleting record: Not allowed");
        QVERIFY(!s.screen.isLoading());
        QCOMPARE(s.shownIds(), QStringList({"r00", "r01"}));
    }

    void rowButtonsAnswerMouseAndKeyboard() {
        // The form card is needed for the Tab walk below, which starts in its input.
        Screen s(true);
        QVERIFY(QTest::qWaitForWindowActive(&s.screen));
        QStringList edited, toggled;
        s.screen.onButton("editButton", [&](const BackendRecord& r) { edited << r.id(); });
        s.screen.onButton("activeSwitch", [&](const BackendRecord& r) { toggled << r.id(); });
        s.screen.setRecords({record("a", "Alpha", true), record("b", "Beta", false)});

        QTest::mouseClick(s.button("b", "editButton"), Qt::LeftButton);
        QCOMPARE(edited, QStringList{"b"});
        // Like a tool button, a row button takes the focus from Tab, not from a click.
        QVERIFY(!s.button("b", "editButton")->hasFocus());
        // A switch asks for the change and goes on showing the stored state.
        QVERIFY(s.button("a", "activeSwitch")->isChecked());
        // The handler here only notes the id and changes no record, so the switch must still be
        // checked after the click.
        QTest::mouseClick(s.button("a", "activeSwitch"), Qt::LeftButton);
        QCOMPARE(toggled, QStringList{"a"});
        QVERIFY(s.button("a", "activeSwitch")->isChecked());
        QCOMPARE(s.button("a", "activeSwitch")->toolTip(), "Active");

        // Tab goes from the form through the page to the buttons, row by row, also to a row that
        // came later.
        s.screen.setRecords({record("c", "Gamma"), record("a", "Alpha", true), record("b", "Beta", false)});
        // The first Tab stops at the page's scroll area, then the walk goes through the rows. c
        // heads the list although its widget was created after those of a and b, so the tab order
        // must follow the rows and not their creation.
        s.formInput->setFocus();
        const QList<QWidget*> order = {s.screen.findChild<QScrollArea*>("listScroll"),
                                       s.button("c", "editButton"),
                                       s.button("c", "activeSwitch"),
                                       s.button("a", "editButton"),
                                       s.button("a", "activeSwitch"),
                                       s.button("b", "editButton")};
        for (QWidget* expected : order) {
            // The key goes to whichever widget has the focus now, since the focus moves on with
            // each step.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
        // The walk ended on b's edit button, so Space presses that one. The first "b" in the list
        // came from the mouse click above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(edited, QStringList({"b", "b"}));
    }

    void rowsActivateByClickAndEnter() {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(&s.screen));
        QStringList activated;
        s.screen.onRowActivated([&](const BackendRecord& r) { activated << r.id(); });
        s.screen.setRecords(numbered(3));

        QTest::mouseClick(s.row("r01")->findChild<QLabel*>("rowName"), Qt::LeftButton);
        QCOMPARE(activated, QStringList{"r01"});
        QCOMPARE(s.selectedId(), "r01");
        QVERIFY(s.screen.view()->hasFocus());
        // Down moves to r02 without activating it; Return does that. If moving alone activated a
        // row, r02 would be listed twice.
        QTest::keyClick(s.screen.view(), Qt::Key_Down);
        QTest::keyClick(s.screen.view(), Qt::Key_Return);
        QCOMPARE(activated, QStringList({"r01", "r02"}));
    }

    void longTextsEndInAnEllipsisInsideTheList() {
        Screen s;
        QVERIFY(QTest::qWaitForWindowActive(&s.screen));
        // 239 characters, far wider than the 500-pixel window, used for both the name and the note
        // so that both labels have to be cut.
        const QString longName = QStringLiteral("Paracetamol ").repeated(20).trimmed();
        s.screen.setRecords({record("long", longName, true, longName), record("short", "Salt")});
        QTest::qWait(20);

        const int listWidth = s.screen.view()->viewport()->width();
        // Long text must not widen its row beyond the viewport, or the buttons at its end would be
        // pushed out of sight.
        for (const QString id : {"long", "short"}) QVERIFY(s.row(id)->width() <= listWidth);
        auto* name = s.row("long")->findChild<ElidedLabel*>("rowName");
        auto* note = s.row("long")->findChild<ElidedLabel*>("rowNote");
        QVERIFY(name && note);
        QVERIFY(name->isElided());
        QVERIFY(note->isElided());
        // Only the painted text is shortened; text() still returns the whole name.
        QCOMPARE(name->text(), longName);
        QVERIFY(!s.row("short")->findChild<ElidedLabel*>("rowName")->isElided());
        // The buttons stay on screen beside the cut name.
        QVERIFY(s.button("long", "activeSwitch")->geometry().right() <= s.row("long")->width());
    }
};

// Creates the QApplication that widgets need and runs the private slots. The moc output is
// included below because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(ListScreenTest)
#include "list_screen_test.moc"
