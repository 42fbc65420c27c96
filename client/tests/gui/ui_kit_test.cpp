/*
 * Exercises the shared widgets: the screen navigator, snack bar, theme, busy button, loading view,
 * confirmation dialogs and icons, and finally renders many of them in one window. Coroutines are
 * started through watch(), so the test keeps control, acts on the widgets and then waits for the
 * result. A Completion often serves as a gate that holds an action open until the test lets it go.
 * Many objects are deleted later by the event loop, so their end is observed through a QPointer
 * and a retrying check. Settings that belong to the whole application must be put back by the test
 * that changes them.
 */
#include "core/data/country_data.h"
#include "core/errors/app_exception.h"
#include "core/format/money_format.h"
#include "modal_helpers.h"
#include "task_watch.h"
#include "ui/busy_button.h"
#include "ui/busy_spinner.h"
#include "ui/completion.h"
#include "ui/confirm_dialog.h"
#include "ui/date_field.h"
#include "ui/dialog_async.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/remote_image.h"
#include "ui/return_presses_buttons.h"
#include "ui/searchable_drop_down.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// A screen that says which route made it and with which arguments.
QWidget* makeScreen(const QString& title, const QVariant& arguments = {}) {
    // The widget is returned without a parent; the navigator it is pushed on takes charge of it.
    // Name, window title and label carry the route, so a test can identify the screen by any of
    // them.
    auto* screen = new QLabel(title + QLatin1Char(' ') + arguments.toString());
    screen->setObjectName(title);
    screen->setWindowTitle(title);
    return screen;
}

// A window holding a navigator with the routes "/", "/login" and "/home".
struct NavigatorWindow {
    // The layout makes the navigator a child of window, which deletes it, so the plain pointer
    // below needs no delete. The route factories keep this object's address, so it has to stay in
    // place while the navigator lives.
    NavigatorWindow() {
        window.resize(400, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(navigator);
        navigator->setBaseTitle(QStringLiteral("ZANO POS"));
        for (const QString& route :
             {QStringLiteral("/"), QStringLiteral("/login"), QStringLiteral("/home")}) {
            // The route is captured by value because the loop variable is gone by the time a
            // screen is made. The arguments are stored so that a test can see what reached the
            // factory.
            navigator->registerRoute(route, [this, route](const QVariant& arguments) {
                receivedArguments = arguments;
                return makeScreen(QStringLiteral("screen") + route, arguments);
            });
        }
        window.show();
        window.activateWindow();
    }

    QWidget window;
    Navigator* navigator = new Navigator;
    QVariant receivedArguments;
};

QImage drawLogo() {
    QImage logo(120, 120, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Theme::primary());
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(logo.rect(), 24, 24);
    // The pen was off so that the square has no outline. Text is drawn with the pen, so it needs a
    // colour again here.
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(80);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Z"));
    return logo;
}

// Sends the key where a real one would arrive: to the widget with the focus, or to the window
// itself when nothing has it.
void pressBack(QWidget* window, const QKeySequence& key) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keySequence(target, key);
}

// Takes a picture of the button with the spinner hidden, as its turning would make two pictures
// differ. The spinner gets its earlier visibility back, so the button's state is unchanged for the
// caller.
QImage withoutIndicator(BusyButton* button) {
    auto* spinner = button->findChild<BusySpinner*>(QStringLiteral("busyIndicator"));
    const bool shown = spinner->isVisible();
    spinner->hide();
    const QImage image = button->grab().toImage();
    spinner->setVisible(shown);
    return image;
}

}  // namespace

class UiKitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Theme::apply(*qApp); }

    // --- Navigator ---------------------------------------------------------------------------

    void pushNamedShowsTheRouteAndPopDestroysIt() {
        NavigatorWindow w;
        QWidget* welcome = w.navigator->pushNamed(QStringLiteral("/"));
        QCOMPARE(w.navigator->currentScreen(), welcome);
        // A QPointer turns null when its widget is destroyed, which is how these tests see the end
        // of a screen without touching freed memory.
        QPointer<QWidget> login = w.navigator->pushNamed(QStringLiteral("/login"), QStringLiteral("code-42"));

        QVERIFY(login);
        QCOMPARE(w.receivedArguments.toString(), QStringLiteral("code-42"));
        QCOMPARE(w.navigator->currentScreen(), login.data());
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/login"));
        QCOMPARE(w.navigator->depth(), 2);
        QVERIFY(login->isVisible());

        QVERIFY(w.navigator->pop());
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
        QCOMPARE(w.navigator->depth(), 1);
        // The popped screen leaves the stack at once but is destroyed later, so this has to wait
        // for the event loop.
        QTRY_VERIFY(login.isNull());

        // The last screen stays.
        QVERIFY(!w.navigator->pop());
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
    }

    void unknownRouteChangesNothing() {
        NavigatorWindow w;
        w.navigator->pushNamed(QStringLiteral("/"));
        // Each ignoreMessage() covers a single warning, so it is repeated before the second call.
        // The test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Navigator: no route named /nowhere");
        QCOMPARE(w.navigator->pushNamed(QStringLiteral("/nowhere")), nullptr);
        QTest::ignoreMessage(QtWarningMsg, "Navigator: no route named /nowhere");
        // The route must be looked up before the stack is emptied; otherwise a wrong name would
        // leave the window without a screen.
        QCOMPARE(w.navigator->replaceAllNamed(QStringLiteral("/nowhere")), nullptr);
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
    }

    void backKeysPopTheTopScreen_data() {
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
        QTest::newRow("Alt+Left") << QKeySequence(Qt::ALT | Qt::Key_Left);
    }

    void backKeysPopTheTopScreen() {
        QFETCH(QKeySequence, key);
        NavigatorWindow w;
        // The Back keys are delivered through the window's focus, so it has to be active first.
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.navigator->pushNamed(QStringLiteral("/"));
        QPointer<QWidget> login = w.navigator->pushNamed(QStringLiteral("/login"));

        pressBack(&w.window, key);
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
        QTRY_VERIFY(login.isNull());

        // On the first screen Back has nowhere to go.
        QVERIFY(!w.navigator->backAction()->isEnabled());
        // The key is pressed although the action is disabled: the first screen must survive it.
        pressBack(&w.window, key);
        QCOMPARE(w.navigator->depth(), 1);
    }

    void backCannotReturnAfterReplaceAll() {
        NavigatorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QPointer<QWidget> welcome = w.navigator->pushNamed(QStringLiteral("/"));
        QPointer<QWidget> login = w.navigator->pushNamed(QStringLiteral("/login"));

        // The number arrives at the factory as a QVariant, like the string in the tests above.
        QPointer<QWidget> home = w.navigator->replaceAllNamed(QStringLiteral("/home"), 7);
        QCOMPARE(w.receivedArguments.toInt(), 7);
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.navigator->currentScreen(), home.data());
        // Both earlier screens go, the one on top and the one beneath it.
        QTRY_VERIFY(welcome.isNull() && login.isNull());

        pressBack(&w.window, QKeySequence(Qt::Key_Escape));
        // The new screen is now the first one, so neither the Back key nor a pop from code can
        // remove it.
        QVERIFY(!w.navigator->pop());
        QCOMPARE(w.navigator->currentScreen(), home.data());
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/home"));
    }

    void replaceAllWithAScreenAlreadyOnTheStackKeepsIt() {
        NavigatorWindow w;
        QPointer<QWidget> welcome = w.navigator->pushNamed(QStringLiteral("/"));
        QPointer<QWidget> login = w.navigator->pushNamed(QStringLiteral("/login"));

        w.navigator->replaceAll(welcome);
        // One turn of the event loop gives a deletion scheduled by mistake the chance to happen,
        // before the kept screen is checked.
        QTest::qWait(0);
        QVERIFY(welcome);
        QTRY_VERIFY(login.isNull());
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.navigator->currentScreen(), welcome.data());
        // The kept screen was covered by the login screen, so it has to be shown again and not
        // merely stay alive.
        QVERIFY(welcome->isVisible());
    }

    void popToRootKeepsOnlyTheFirstScreen() {
        NavigatorWindow w;
        QWidget* welcome = w.navigator->pushNamed(QStringLiteral("/"));
        QPointer<QWidget> login = w.navigator->pushNamed(QStringLiteral("/login"));
        QPointer<QWidget> direct = makeScreen(QStringLiteral("direct"));
        w.navigator->push(direct);
        // A widget pushed directly belongs to no route, so the route name is empty until it is
        // popped.
        QCOMPARE(w.navigator->currentRouteName(), QString());

        w.navigator->popToRoot();
        QCOMPARE(w.navigator->depth(), 1);
        QCOMPARE(w.navigator->currentScreen(), welcome);
        QTRY_VERIFY(login.isNull() && direct.isNull());
    }

    void screenRefusingBackIsLeftOnlyByCode() {
        NavigatorWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.navigator->pushNamed(QStringLiteral("/"));
        QWidget* stuck = w.navigator->pushNamed(QStringLiteral("/login"));

        // The permission is set on the screen and not on the navigator, and the Back action
        // follows at once while that screen is on top.
        Navigator::setBackAllowed(stuck, false);
        QVERIFY(!w.navigator->backAction()->isEnabled());
        pressBack(&w.window, QKeySequence(Qt::Key_Escape));
        QCOMPARE(w.navigator->currentScreen(), stuck);

        Navigator::setBackAllowed(stuck, true);
        QVERIFY(w.navigator->backAction()->isEnabled());
        // Refused once more, so that the pop below shows that the refusal binds the user's Back
        // and not the code.
        Navigator::setBackAllowed(stuck, false);
        QVERIFY(w.navigator->pop());
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
    }

    void screenCanPopItselfFromItsOwnButton() {
        NavigatorWindow w;
        w.navigator->pushNamed(QStringLiteral("/"));
        QPointer<QWidget> screen = new QWidget;
        auto* close = new QPushButton(QStringLiteral("Done"), screen);
        // The slot captures the QPointer and so can see whether pop() destroyed its own screen
        // under it. The navigator has to put the deletion off until the slot has returned.
        connect(close, &QPushButton::clicked, screen, [screen] {
            Navigator::of(screen)->pop();
            // Still alive for the rest of its own slot.
            QVERIFY(screen);
            screen->setProperty("afterPop", true);
        });
        w.navigator->push(screen);
        // The lookup starts at any widget inside a screen, here a button, and finds the navigator
        // above it.
        QCOMPARE(Navigator::of(close), w.navigator);

        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(w.navigator->currentRouteName(), QStringLiteral("/"));
        QTRY_VERIFY(screen.isNull());
    }

    void windowTitleFollowsTheTopScreen() {
        NavigatorWindow w;
        QSignalSpy titles(w.navigator, &Navigator::titleChanged);
        w.navigator->pushNamed(QStringLiteral("/"));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("screen/"));

        QWidget* untitled = new QWidget;
        w.navigator->push(untitled);
        QCOMPARE(w.window.windowTitle(), QStringLiteral("ZANO POS"));
        // A title set while the screen is already on top must reach the window too, not just the
        // title it had when it was pushed.
        untitled->setWindowTitle(QStringLiteral("Checkout"));
        QCOMPARE(w.window.windowTitle(), QStringLiteral("Checkout"));

        w.navigator->pop();
        QCOMPARE(w.window.windowTitle(), QStringLiteral("screen/"));
        QCOMPARE(w.navigator->title(), QStringLiteral("screen/"));
        // The four titles are "screen/", "ZANO POS" for the untitled screen, "Checkout", and
        // "screen/" again after the pop.
        QCOMPARE(titles.size(), 4);
        QCOMPARE(titles.last().first().toString(), QStringLiteral("screen/"));
    }

    void pushForResultGivesWhatTheScreenWasPoppedWith() {
        NavigatorWindow w;
        w.navigator->pushNamed(QStringLiteral("/"));

        auto popped = watch(w.navigator->pushForResult(makeScreen(QStringLiteral("form"))));
        QCOMPARE(w.navigator->depth(), 2);
        // The task stays suspended while the form is open; nothing but the end of the screen may
        // complete it.
        QVERIFY(!popped->done);
        w.navigator->pop(QStringLiteral("saved"));
        QTRY_VERIFY(popped->done);
        // The value passed to pop() is what the waiting caller receives.
        QCOMPARE(popped->value->toString(), QStringLiteral("saved"));

        auto replaced = watch(w.navigator->pushForResult(makeScreen(QStringLiteral("form"))));
        w.navigator->replaceAllNamed(QStringLiteral("/home"));
        QTRY_VERIFY(replaced->done);
        // A screen removed in another way than by pop() still ends the wait, with an invalid
        // QVariant. A caller can thus tell "no answer" from a result and is not left suspended.
        QVERIFY(!replaced->value->isValid());
    }

    // --- SnackBar ----------------------------------------------------------------------------

    void snackBarShowsAtTheBottomAndLetsClicksThrough() {
        QWidget window;
        window.resize(500, 400);
        auto* layout = new QVBoxLayout(&window);
        layout->addStretch();
        auto* bottomButton = new QPushButton(QStringLiteral("Pay"));
        layout->addWidget(bottomButton);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Any widget will do as the first argument: the bar belongs to the window around it, where
        // the next line finds it.
        SnackBar::show(bottomButton, QStringLiteral("Item saved"));
        auto* bar = window.findChild<SnackBar*>(QStringLiteral("snackBar"));
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("snackBarText"))->text(),
                 QStringLiteral("Item saved"));
        QCOMPARE(SnackBar::currentText(&window), QStringLiteral("Item saved"));
        // Together with the next check this puts the bar wholly inside the window and in its lower
        // half.
        QVERIFY(bar->geometry().bottom() < window.height());
        QVERIFY(bar->geometry().top() > window.height() / 2);
        QCOMPARE(bar->x(), window.width() - (bar->x() + bar->width()));  // centred

        // The button under the bar still takes clicks there.
        QCOMPARE(window.childAt(bottomButton->geometry().center()), bottomButton);

        window.resize(300, 600);
        // The bar follows the resize through the event loop. In the new size of 300 x 600 it has
        // to lie below the middle again and still fit the smaller width.
        QTRY_VERIFY(bar->geometry().top() > 300);
        QVERIFY(bar->geometry().right() < 300);
    }

    void newMessageReplacesTheShowingOne() {
        QWidget window;
        window.resize(400, 300);
        window.show();

        SnackBar::show(&window, QStringLiteral("First"), std::chrono::milliseconds(100));
        SnackBar::show(&window, QStringLiteral("Second"), std::chrono::seconds(2));
        // The search also finds hidden children, so a first bar that was merely hidden would be
        // counted here.
        QCOMPARE(window.findChildren<SnackBar*>().size(), 1);
        QCOMPARE(SnackBar::currentText(&window), QStringLiteral("Second"));
        // The first message's shorter time no longer applies.
        QTest::qWait(400);
        // After 400 ms the first message's 100 ms are long over, while the second still has most
        // of its two seconds left. A timer left from the first would have hidden the bar by now.
        QCOMPARE(SnackBar::currentText(&window), QStringLiteral("Second"));
    }

    void snackBarHidesAfterItsDefaultDuration() {
        QCOMPARE(SnackBar::defaultDuration(), std::chrono::milliseconds(4000));
        // The same path with a short default, so that the test need not wait four seconds.
        constexpr std::chrono::milliseconds shortDuration(300);
        SnackBar::setDefaultDuration(shortDuration);
        // The default is shared by the whole process, so it is put back even when a check below
        // returns early.
        const auto restore = qScopeGuard([] { SnackBar::setDefaultDuration(SnackBar::kDuration); });
        QWidget window;
        window.resize(400, 300);
        window.show();

        QElapsedTimer shown;
        // Started before the bar is shown, so the time measured cannot be shorter than the bar's
        // own. The lower limit checked is 300 * 95 / 100 = 285 ms.
        shown.start();
        SnackBar* bar = SnackBar::show(&window, QStringLiteral("Sale completed"));
        QVERIFY(bar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);
        // Never before its time (a coarse timer may fire up to 5 % early).
        QVERIFY(shown.elapsed() >= shortDuration.count() * 95 / 100);
        // A hidden bar counts as no message, although the widget may still exist.
        QCOMPARE(SnackBar::currentText(&window), QString());
    }

    // --- Theme -------------------------------------------------------------------------------

    // A scroll bar's handle stands out from its track (at least 3:1, as for any control), also
    // when a long list makes it small.
    void scrollBarHandlesAreVisible() {
        QScrollArea area;
        auto* content = new QWidget;
        // A handle in strict proportion would be about 3 pixels high in this area (400 * 400 /
        // 50000), so this is the case of the very small handle.
        content->setMinimumSize(100, 50000);
        area.setWidget(content);
        area.resize(300, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.verticalScrollBar();
        QVERIFY(bar->isVisible());
        const QImage image = bar->grab().toImage();
        // The scroll bar's own function for filling this option is protected, so the values that
        // decide where the handle lies are copied by hand.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        const QRect slider =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        // The sampling below depends on this: the handle sits at the top and is shorter than half
        // the bar, so a point at three quarters of the height is on the track.
        QVERIFY(slider.height() < bar->height() / 2);
        // The middle of the handle, and the middle of the bar, far below the handle at the top.
        const QColor handle = image.pixelColor(slider.center());
        const QColor track = image.pixelColor(image.width() / 2, image.height() * 3 / 4);
        QVERIFY2(Theme::contrastRatio(handle, track) >= 3.0,
                 qPrintable(handle.name() + QStringLiteral(" on ") + track.name()));
    }

    // --- BusyButton --------------------------------------------------------------------------

    void busyButtonIsDisabledWithIndicatorWhileItsActionRuns() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new BusyButton(QStringLiteral("Save"));
        layout->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* indicator = button->findChild<BusySpinner*>(QStringLiteral("busyIndicator"));
        QVERIFY(indicator && !indicator->isVisible());

        Completion gate;
        int runs = 0;
        // The action captures the gate and the counter by reference, so both have to outlive it.
        // It stays suspended at the gate, which keeps the button busy for as long as the checks
        // need.
        button->setAction([&]() -> QCoro::Task<> {
            ++runs;
            co_await gate;
        });

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QVERIFY(indicator->isVisible());
        // The text property keeps its value while busy, so code that reads it sees no change; that
        // the label is not painted is checked further down.
        QCOMPARE(button->text(), QStringLiteral("Save"));

        // A second click during the run must be swallowed, or an impatient user would start the
        // same action twice.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);

        gate.complete();
        QTRY_VERIFY(!button->isBusy());
        QVERIFY(button->isEnabled());
        QVERIFY(!indicator->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 2);
    }

    // Pressed from the keyboard, a busy button does not hand the focus on to its neighbour (a
    // switch the next Space would flip) and has it back when it is done.
    void busyButtonKeepsTheFocusFromItsNeighbours() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new BusyButton(QStringLiteral("Save"));
        auto* neighbour = new QCheckBox(QStringLiteral("Active"));
        layout->addWidget(button);
        layout->addWidget(neighbour);
        window.show();
        window.activateWindow();
        // Focus moves only in an active window, and without it the checks below would pass for the
        // wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Completion gate;
        button->setAction([&]() -> QCoro::Task<> { co_await gate; });
        button->setFocus();

        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(button->isBusy());
        QVERIFY(!neighbour->hasFocus());
        // The second Space goes wherever the focus is now. If disabling the button had passed it
        // on, this key would tick the check box.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Space);
        QVERIFY(!neighbour->isChecked());

        gate.complete();
        QTRY_VERIFY(!button->isBusy());
        // Disabling a focused widget takes its focus away, so the button has to ask for it again
        // at the end.
        QVERIFY(button->hasFocus());
    }

    void busyButtonDrawsNoLabel() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* labelled = new BusyButton(QStringLiteral("Save changes"));
        auto* blank = new BusyButton;
        layout->addWidget(labelled);
        layout->addWidget(blank);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Pictures of different sizes would differ in any case, so the blank button takes the size
        // of the labelled one.
        blank->setFixedSize(labelled->size());
        // The counter-check comes first: while idle, the label does make a visible difference.
        // Without it, the equal pictures below could mean that nothing was compared.
        QVERIFY(withoutIndicator(labelled) != withoutIndicator(blank));

        // These guards keep both buttons busy until the end of the function, which covers the two
        // pictures taken next.
        BusyButton::Busy busyLabelled(labelled);
        BusyButton::Busy busyBlank(blank);
        QCOMPARE(withoutIndicator(labelled), withoutIndicator(blank));
    }

    void busyButtonRestoresItselfWhenTheActionFails() {
        BusyButton button(QStringLiteral("Pay"));
        Completion gate;
        // The error passes through run() to whoever awaits it. The button must have left its busy
        // state by then, because nothing else would reset it.
        auto run = watch(button.run([&]() -> QCoro::Task<> {
            co_await gate;
            throw AppException(QStringLiteral("Not enough stock"));
        }));
        QVERIFY(button.isBusy());

        gate.complete();
        QTRY_VERIFY(run->done);
        QVERIFY(!button.isBusy());
        QVERIFY(button.isEnabled());
        // The watch has stored the error; rethrow() raises it here, where its type can be checked.
        QVERIFY_THROWS_EXCEPTION(AppException, run->rethrow());
    }

    void busyStatesNestAndKeepAnEarlierDisabledState() {
        QWidget form;
        auto* button = new BusyButton(QStringLiteral("Continue"), &form);
        button->setEnabled(false);
        {
            BusyButton::Busy outer(button);
            { BusyButton::Busy inner(button); }
            // The inner guard has already ended, and the button must stay busy until the outer one
            // does too.
            QVERIFY(button->isBusy());
        }
        QVERIFY(!button->isBusy());
        // The button was disabled before it became busy, so the end of the busy state must not
        // enable it.
        QVERIFY(!button->isEnabled());

        button->setEnabled(true);
        // The optional lets the guard begin and end at chosen points without a block of its own.
        std::optional<BusyButton::Busy> busy(std::in_place, button);
        QVERIFY(!button->isEnabled());
        busy.reset();
        QVERIFY(button->isEnabled());

        // Disabled only through its form while busy: enabled again with the form.
        form.setEnabled(false);
        // With the form disabled, isEnabled() is false for the button as well. A guard that took
        // this for the button's own state would leave it disabled after the form is enabled again.
        busy.emplace(button);
        busy.reset();
        form.setEnabled(true);
        QVERIFY(button->isEnabled());
    }

    void buttonDestroyedWhileBusyIsLeftAlone() {
        auto* button = new BusyButton(QStringLiteral("Save"));
        Completion gate;
        bool finished = false;
        auto run = watch(button->run([&]() -> QCoro::Task<> {
            co_await gate;
            finished = true;
        }));
        // The action is still waiting at the gate. When it resumes, run() must finish without
        // touching the deleted button, while the action itself still runs to its end.
        delete button;
        gate.complete();
        QTRY_VERIFY(run->done);
        QVERIFY(finished);
        QVERIFY(!run->error);
    }

    // --- LoadingView -------------------------------------------------------------------------

    void loadingViewReplacesTheBodyWhileLoading() {
        QPointer<QLabel> body = new QLabel(QStringLiteral("12 items"));
        LoadingView view(body);
        view.show();
        auto* indicator = view.findChild<BusySpinner*>(QStringLiteral("loadingIndicator"));
        QVERIFY(body->isVisible());
        QVERIFY(!indicator->isVisible());

        {
            LoadingView::Loading first(&view);
            // Two loads at the same time: the body may come back only after both guards have
            // ended, not after the first.
            LoadingView::Loading second(&view);
            QVERIFY(indicator->isVisible());
            QVERIFY(!body->isVisible());
        }
        QVERIFY(body->isVisible());

        // The plain switch has the same effect as a guard, for loads that do not fit into one
        // scope.
        view.setLoading(true);
        QVERIFY(indicator->isVisible());
        view.setLoading(false);
        QVERIFY(body->isVisible());

        view.setContent(new QLabel(QStringLiteral("No items")));
        // The view owns its content, so the replaced label is destroyed, though not necessarily
        // before setContent() returns.
        QTRY_VERIFY(body.isNull());
        QCOMPARE(qobject_cast<QLabel*>(view.content())->text(), QStringLiteral("No items"));
        QVERIFY(view.content()->isVisible());
    }

    // --- ConfirmDialog -----------------------------------------------------------------------

    void confirmDialogAnswers_data() {
        QTest::addColumn<bool>("async");
        QTest::addColumn<QString>("answer");  // a button's object name, or a key
        QTest::addColumn<bool>("confirmed");

        // Both forms have to give the same answers, so the five ways to answer are run for each,
        // ten rows in all.
        for (const bool async : {false, true}) {
            const char* form = async ? "async" : "blocking";
            QTest::addRow("%s, confirm button", form) << async << "confirmButton" << true;
            QTest::addRow("%s, cancel button", form) << async << "cancelButton" << false;
            QTest::addRow("%s, Escape", form) << async << "Escape" << false;
            QTest::addRow("%s, Enter", form) << async << "Enter" << true;
            QTest::addRow("%s, window closed", form) << async << "close" << false;
        }
    }

    void confirmDialogAnswers() {
        QFETCH(bool, async);
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);

        QWidget window;
        window.show();
        QString shownTitle;
        QString shownText;
        QStringList buttonTexts;
        // Registered before the question is asked, because the blocking form does not return until
        // this handler has closed the dialog.
        whenModalShows<ConfirmDialog>([&](ConfirmDialog* dialog) {
            shownTitle = dialog->findChild<QLabel*>(QStringLiteral("confirmTitle"))->text();
            shownText = dialog->findChild<QLabel*>(QStringLiteral("confirmMessage"))->text();
            buttonTexts = {dialog->cancelButton()->text(), dialog->confirmButton()->text()};
            if (answer == QLatin1String("Escape")) {
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
            } else if (answer == QLatin1String("Enter")) {
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
            } else if (answer == QLatin1String("close")) {
                dialog->close();
            } else {
                // In the remaining rows the answer is the object name of the button to click.
                QTest::mouseClick(dialog->findChild<QPushButton*>(answer), Qt::LeftButton);
            }
        });

        const QString title = QStringLiteral("Delete item");
        const QString text = QStringLiteral("Delete \"Sugar 1kg\"? This cannot be undone.");
        // Starts as the opposite of what is expected, so a result that was never set cannot pass.
        bool result = !confirmed;
        if (async) {
            auto asked = watch(ConfirmDialog::askAsync(&window, title, text, QStringLiteral("Delete"),
                                                       QStringLiteral("Keep")));
            QTRY_VERIFY(asked->done);
            result = asked->value.value();
        } else {
            result =
                ConfirmDialog::ask(&window, title, text, QStringLiteral("Delete"), QStringLiteral("Keep"));
        }

        QCOMPARE(result, confirmed);
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, text);
        // The handler stored the cancel text first and the confirm text second, so swapped
        // arguments would show up here.
        QCOMPARE(buttonTexts, QStringList({QStringLiteral("Keep"), QStringLiteral("Delete")}));
        // Both forms have to destroy their dialog after the answer, or the window would collect
        // hidden ones.
        QTRY_VERIFY(window.findChildren<ConfirmDialog*>().isEmpty());
    }

    // In a destructive question Enter must not delete: Cancel is the default and has the focus.
    void destructiveConfirmationDefaultsToCancel_data() {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("confirmedByEnter");
        QTest::newRow("ordinary question") << false << true;
        QTest::newRow("destructive question") << true << false;
    }

    void destructiveConfirmationDefaultsToCancel() {
        QFETCH(bool, destructive);
        QFETCH(bool, confirmedByEnter);
        QWidget window;
        window.show();
        // This dialog is deleted by the test at the end. Through the QPointer that delete is
        // harmless even if the dialog has already gone.
        QPointer<ConfirmDialog> dialog =
            new ConfirmDialog(&window, QStringLiteral("Delete Staff"), QStringLiteral("Sure?"),
                              QStringLiteral("Delete"), QStringLiteral("Cancel"));
        if (destructive) dialog->setDestructive();
        // Exactly one of the two buttons is the default in either case, and setDestructive() moves
        // that role from confirm to cancel.
        QCOMPARE(dialog->cancelButton()->isDefault(), destructive);
        QCOMPARE(dialog->confirmButton()->isDefault(), !destructive);
        auto answer = watch(execAsync(dialog));
        QTRY_VERIFY(dialog->isVisible());
        // The same key is sent in both rows. The answer differs because of where the focus and the
        // default button are, which is what protects against a hasty Enter.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Return);
        QTRY_VERIFY(answer->done);
        QCOMPARE(answer->value.value() == QDialog::Accepted, confirmedByEnter);
        delete dialog;
    }

    // Return on a focused button presses it, on screens as in dialogs.
    void returnPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("push button on a screen") << "push";
        QTest::newRow("tool button") << "tool";
        QTest::newRow("flat push button") << "flat";
    }

    void returnPressesTheFocusedButton() {
        QFETCH(QString, kind);
        // Outside a dialog, Qt does not promise that Return presses a button, so the helper has to
        // be installed on the application before the keys are sent.
        ReturnPressesButtons::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QAbstractButton* button = nullptr;
        if (kind == QLatin1String("tool")) {
            button = new QToolButton(&window);
        } else {
            auto* push = new QPushButton(QStringLiteral("Add"), &window);
            push->setFlat(kind == QLatin1String("flat"));
            button = push;
        }
        // The line edit comes first and could take the initial focus, so the button is given it
        // explicitly below.
        layout->addWidget(new QLineEdit(&window));
        layout->addWidget(button);
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key_Return);
        // The Enter key of the number pad has its own key code, so it is tested beside Return.
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        // One click for each key: a button that already reacts to Return by itself must not be
        // pressed twice.
        QCOMPARE(clicks.size(), 2);
        // Disabled, it does nothing.
        button->setEnabled(false);
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(clicks.size(), 2);
    }

    // Every icon comes from the icon theme (the Breeze resources as the fallback), none is drawn.
    void everyIconComesFromTheTheme() {
        QVERIFY(Icons::registerFallbackTheme());
        // The loop steps through the enum by number, so the values must follow one another without
        // gaps, and new icons belong between these two ends.
        for (int value = int(Icon::Back); value <= int(Icon::GeneralStore); ++value) {
            const auto icon = Icon(value);
            bool found = false;
            // An icon may list several names because themes differ; one that the current theme
            // knows is enough.
            for (const QString& name : Icons::themeNames(icon)) found = found || QIcon::hasThemeIcon(name);
            QVERIFY2(found, qPrintable(Icons::themeNames(icon).join(u',')));
            QVERIFY(!Icons::named(icon).pixmap(24, 24).isNull());
            // Recoloured on request: the pixels that show take the colour.
            const QImage tinted = Icons::named(icon, Qt::red).pixmap(32, 32).toImage();
            // One clearly red pixel is enough. Half-transparent edge pixels are skipped through
            // the alpha limit, and the colour limits leave room for small rounding differences.
            bool anyRed = false;
            for (int y = 0; y < tinted.height() && !anyRed; ++y) {
                for (int x = 0; x < tinted.width() && !anyRed; ++x) {
                    const QColor pixel = tinted.pixelColor(x, y);
                    anyRed =
                        pixel.alpha() > 128 && pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60;
                }
            }
            QVERIFY2(anyRed, qPrintable(Icons::themeNames(icon).first()));
        }
    }

    // --- The kit together --------------------------------------------------------------------

    // Renders a window with every widget of the kit. With ZANO_SCREENSHOT_DIR set, the picture is
    // saved there as ui_kit.png (the documentation's copy lives in docs/screenshots).
    void kitScreenshot() {
        QTemporaryDir dir;
        const QString logo = dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(drawLogo().save(logo));

        QWidget window;
        window.setWindowTitle(QStringLiteral("ZANO POS"));
        window.resize(460, 620);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 16, 24, 16);
        layout->setSpacing(10);

        auto* titleRow = new QHBoxLayout;
        auto* image = new RemoteImage;
        titleRow->addWidget(image);
        auto* title = new QLabel(QStringLiteral("ZANO POS - Admin"));
        QFont titleFont = title->font();
        titleFont.setPointSize(16);
        titleFont.setBold(true);
        title->setFont(titleFont);
        titleRow->addWidget(title, 1);
        layout->addLayout(titleRow);
        image->setTargetHeight(40);
        // A local file is loaded before the call returns, so the logo is sure to be in the picture
        // taken below.
        image->setSource(logo);

        layout->addWidget(new QLabel(QStringLiteral("Country")));
        auto* country = new SearchableDropDown;
        country->setPlaceholderText(QStringLiteral("Please select a country"));
        country->addItems(CountryData::names());
        country->setCurrentText(QStringLiteral("Kenya"));
        layout->addWidget(country);
        auto* emptyCountry = new SearchableDropDown;
        emptyCountry->setPlaceholderText(QStringLiteral("Please select a country"));
        emptyCountry->addItems(CountryData::names());
        // The second drop-down is left without a choice, so the picture shows the placeholder
        // beside a chosen country.
        emptyCountry->setCurrentIndex(-1);
        layout->addWidget(emptyCountry);

        layout->addWidget(new QLabel(QStringLiteral("Expiry date")));
        auto* date = new DateField;
        date->setDateRange(QDate(2020, 1, 1), QDate(2030, 1, 1));
        date->setDate(QDate(2026, 3, 14));
        layout->addWidget(date);
        // A field without a date shows its prompt, next to the filled one above.
        layout->addWidget(new DateField);

        // The formatter's own output is used, so the line reads "Total: 1,234.50 KSh".
        auto* total = new QLabel(QStringLiteral("Total: %1 KSh").arg(formatMoney(1234.5)));
        total->setFont(titleFont);
        layout->addWidget(total);

        auto* buttons = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setFlat(true);
        buttons->addWidget(cancel);
        buttons->addStretch();
        buttons->addWidget(new BusyButton(QStringLiteral("Save")));
        auto* paying = new BusyButton(QStringLiteral("Complete Sale"));
        buttons->addWidget(paying);
        layout->addLayout(buttons);
        // The guard must last until the window has been grabbed. It is declared after the window,
        // so it also ends before the button is destroyed.
        BusyButton::Busy busy(paying);

        auto* body = new LoadingView(new QLabel(QStringLiteral("Items")));
        body->setFrameShape(QFrame::StyledPanel);
        body->setMinimumHeight(110);
        body->setLoading(true);
        layout->addWidget(body, 1);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Shown once the window is on screen with its final size, because the bar takes its place
        // from that size.
        SnackBar::show(&window, QStringLiteral("Receipt shared - you can now print it"));
        QTest::qWait(120);  // let the spinners turn a little

        const QImage picture = window.grab().toImage();
        // The grab is in device pixels, so the logical window size is multiplied by the display's
        // ratio: at a ratio of 2, 460 x 620 gives 920 x 1240.
        QCOMPARE(picture.size(), window.size() * window.devicePixelRatio());
        // Without the variable nothing is written outside the temporary folder, and the test still
        // proves that the whole window can be rendered.
        const QString outputDir = qEnvironmentVariable("ZANO_SCREENSHOT_DIR");
        if (!outputDir.isEmpty())
            QVERIFY(picture.save(QDir(outputDir).filePath(QStringLiteral("ui_kit.png"))));
    }

    void askAsyncCountsAClosedWindowAsCancel() {
        // Created on the heap because the test destroys the window itself while the question is
        // open.
        auto* window = new QWidget;
        window->show();
        auto asked = watch(ConfirmDialog::askAsync(window, QStringLiteral("Log out"), QStringLiteral("Sure?"),
                                                   QStringLiteral("Log out")));
        QTRY_VERIFY(qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()));
        // The dialog is deleted together with its parent window, so no button is ever pressed. The
        // waiting task has to notice this and finish instead of staying suspended.
        delete window;
        QTRY_VERIFY(asked->done);
        // A question that disappears counts as a refusal, so the caller does not go on with an
        // action nobody confirmed.
        QCOMPARE(asked->value, false);
    }
};

QTEST_MAIN(UiKitTest)
#include "ui_kit_test.moc"
