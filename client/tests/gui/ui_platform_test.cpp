/*
 * Exercises the code that shares text, opens addresses and picks images, first through the fakes
 * reached by Platform and then through the desktop classes themselves. The dialog tests follow one
 * pattern: a call returns a task, watch() turns it into an object with done, value and error, and
 * the test drives the real widgets until the task ends. Since dialogs open and finish inside the
 * event loop, waits use the QTRY macros or qWaitFor. An action meant for a dialog has to be
 * arranged before the step that opens it. The clipboard and the BROWSER variable are shared by the
 * whole process, so the tests that depend on them set them first.
 */
#include "core/errors/app_exception.h"
#include "fake_platform.h"
#include "modal_helpers.h"
#include "task_watch.h"
#include "ui/platform/desktop_share_sheet.h"
#include "ui/platform/desktop_url_opener.h"
#include "ui/platform/file_dialog_image_picker.h"
#include "ui/platform/image_recompression.h"
#include "ui/platform/platform.h"
#include "ui/platform/receipt_page.h"
#include "ui/platform/share_sheet_dialog.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Comparisons with this text are exact, including the final line break. Tests that only need a
// receipt to pass through use it as it is, and the page layout test appends wider lines.
const QString kReceipt = QStringLiteral(
    "CORNER SHOP\n================================\nRECEIPT #R-1001\n"
    "Sugar 1kg         2 120.00  240.00\nTOTAL:                     240.00\n");

// A photo-like image: noise compresses badly, so a lower quality shows in the file size.
QImage noisyImage(int width, int height) {
    // The fixed seed gives the same pixels on every run, so file size comparisons are repeatable.
    // The mask below sets the top byte to 0xFF, which keeps each pixel opaque whatever the
    // generator returns.
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, random.generate() | 0xFF000000);
    }
    return image;
}

// Chooses a file in a file dialog: in its folder, types its name and presses Enter.
void chooseFile(QFileDialog* dialog, const QString& path) {
    // This is the object name inside Qt's own file dialog widget; a native system dialog has no
    // such child. A failed QVERIFY here records the failure and leaves only this helper, so the
    // calling test carries on to its next statement.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    const QString fileName = QFileInfo(path).fileName();
    // The folder comes first because selectFile() below is given a bare name, which is looked up
    // in the dialog's current directory.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    // Selecting drops what the list had selected (it would count as chosen too) and fills the
    // name box of an open dialog; a save dialog keeps its suggestion until it is typed over.
    dialog->selectFile(fileName);
    // Typing happens only if selectFile() left another name in the box. Clearing first matters, as
    // key clicks would otherwise add to the old text.
    if (name->text() != fileName) {
        name->clear();
        QTest::keyClicks(name, fileName);
    }
    // Return in the name box accepts the dialog, just as it does for a user.
    QTest::keyClick(name, Qt::Key_Return);
}

// The share sheet once it is the active modal window, or null.
ShareSheetDialog* openSheet() {
    // The waiting lambda assigns and tests in one step: a null cast means that another window, or
    // none, is modal, and the wait goes on while events are processed. The limit is 30 seconds,
    // after which the caller gets null and has to check for it.
    ShareSheetDialog* sheet = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] { return (sheet = qobject_cast<ShareSheetDialog*>(QApplication::activeModalWidget())); }, 30000);
    return shown ? sheet : nullptr;
}

// Looks the button up by object name, so changed captions do not break the tests. The name is
// printed if the button is missing, and then no click is sent.
void clickIn(QWidget* dialog, const QString& buttonName) {
    auto* button = dialog->findChild<QPushButton*>(buttonName);
    QVERIFY2(button, qPrintable(buttonName));
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

// Qt Test runs each private slot as a test of its own, except that a slot ending in _data supplies
// the rows for the slot of the same name. A failed QVERIFY or QCOMPARE returns from the slot at
// once, so cleanup that must happen has to come before the check.
class UiPlatformTest : public QObject {
    Q_OBJECT

private slots:
    // --- Service locator and fakes -----------------------------------------------------------

    void fakesAreInstalledForTheirLifetime() {
        // With no fake alive the locator must hand out the desktop classes. A dynamic_cast of a
        // pointer gives null for any other type, which fails the check.
        QVERIFY(dynamic_cast<DesktopShareSheet*>(&Platform::shareSheet()));
        QVERIFY(dynamic_cast<DesktopUrlOpener*>(&Platform::urlOpener()));
        QVERIFY(dynamic_cast<FileDialogImagePicker*>(&Platform::imagePicker()));
        {
            // Fakes nest like a stack: constructing one replaces the services, and destroying it
            // brings back those that were there before.
            FakePlatform outer;
            QCOMPARE(&Platform::shareSheet(), &outer.shareSheet);
            {
                FakePlatform inner;
                QCOMPARE(&Platform::urlOpener(), &inner.urlOpener);
            }
            // After the inner fake is gone the outer one must answer again, not the desktop
            // default. A restore that simply reset to the defaults would fail here.
            QCOMPARE(&Platform::urlOpener(), &outer.urlOpener);
            QCOMPARE(&Platform::imagePicker(), &outer.imagePicker);
        }
        QVERIFY(dynamic_cast<DesktopShareSheet*>(&Platform::shareSheet()));
    }

    void fakesRecordAndAnswerAsPreset() {
        FakePlatform platform;

        // The fake finishes without the event loop, so done is checked straight away instead of
        // being waited for.
        auto shared =
            watch(Platform::shareSheet().share(kReceipt, QStringLiteral("Receipt #R-1001 - ZANO POS")));
        QVERIFY(shared->done && !shared->error);
        // The preset failure applies to the share that follows. That call is still recorded, which
        // is why two shares are counted below.
        platform.shareSheet.setFailure(QStringLiteral("No printer"));
        auto failed =
            watch(Platform::shareSheet().share(QStringLiteral("again"), QStringLiteral("Receipt R-1001")));
        QVERIFY(failed->done && failed->error);
        try {
            failed->rethrow();
        } catch (const AppException& error) {
            // The message comes back exactly as it was preset, with nothing added around it.
            QCOMPARE(error.toString(), QStringLiteral("No printer"));
        }
        QCOMPARE(platform.shareSheet.shares().size(), 2);
        QCOMPARE(platform.shareSheet.shares().first().text, kReceipt);
        QCOMPARE(platform.shareSheet.shares().last().subject, QStringLiteral("Receipt R-1001"));

        // One list of schemes decides both canOpen() and open(): the mail address passes and the
        // https one is refused.
        platform.urlOpener.setOpenableSchemes({QStringLiteral("mailto")});
        const QUrl mail(QStringLiteral("mailto:a@b.co?subject=Receipt%20R-1"));
        const QUrl chat(QStringLiteral("https://wa.me/254712345678?text=Hi"));
        QVERIFY(Platform::urlOpener().canOpen(mail));
        QVERIFY(!Platform::urlOpener().canOpen(chat));
        QVERIFY(Platform::urlOpener().open(mail));
        QVERIFY(!Platform::urlOpener().open(chat));
        // Refused addresses are recorded too, in call order, and queries are kept apart from open
        // requests.
        QCOMPARE(platform.urlOpener.canOpenQueries(), QList<QUrl>({mail, chat}));
        QCOMPARE(platform.urlOpener.openRequests(), QList<QUrl>({mail, chat}));

        // There are two levels of optional here: the outer one says that the task returned a
        // value, the inner one says whether an image was picked. Without a preset pick the fake
        // answers like a cancelled dialog.
        auto cancelled = watch(Platform::imagePicker().pickImage(80));
        QVERIFY(cancelled->done && cancelled->value.value() == std::nullopt);
        platform.imagePicker.setNextPick(QStringLiteral("/pictures/logo.png"));
        auto picked = watch(Platform::imagePicker().pickImage(100));
        QCOMPARE(picked->value.value(), std::optional<QString>(QStringLiteral("/pictures/logo.png")));
        // The quality of the cancelled pick is recorded as well, so the list holds 80 and then
        // 100.
        QCOMPARE(platform.imagePicker.requestedQualities(), QList<int>({80, 100}));
    }

    // --- Desktop share sheet -----------------------------------------------------------------

    void shareSheetCopiesToTheClipboard() {
        // A known starting text makes sure that a later match with the receipt comes from the copy
        // button and not from an earlier test.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        DesktopShareSheet sheet;
        auto shared = watch(sheet.share(kReceipt, QStringLiteral("Receipt #R-1001 - ZANO POS")));
        // share() hands back its task while the sheet is still to be dealt with; waiting here lets
        // the event loop bring the sheet up.
        ShareSheetDialog* dialog = openSheet();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("shareSheetText"))->toPlainText(),
                 kReceipt);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("shareSheetSubject"))->text(),
                 QStringLiteral("Receipt #R-1001 - ZANO POS"));
        clickIn(dialog, QStringLiteral("shareCopyButton"));
        QTRY_COMPARE(dialog->findChild<QLabel*>(QStringLiteral("shareSheetStatus"))->text(),
                     QStringLiteral("Copied."));
        QCOMPARE(QGuiApplication::clipboard()->text(), kReceipt);
        // Copying does not end the share. The task completes once the sheet is closed, and its
        // value is then true because a destination took the text.
        QVERIFY(!shared->done);
        clickIn(dialog, QStringLiteral("shareCloseButton"));
        QTRY_VERIFY(shared->done);
        QVERIFY(!shared->error);
        QCOMPARE(shared->value, true);
    }

    // Both rows expect the same outcome, so the button and the key must count as the same kind of
    // closing.
    void closingTheShareSheetSendsNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close button") << false;
        QTest::newRow("Escape") << true;
    }

    void closingTheShareSheetSendsNothing() {
        QFETCH(bool, escape);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        DesktopShareSheet sheet;
        // The closing action is arranged before share() is called, so that it is already waiting
        // when the sheet becomes modal.
        if (escape) {
            pressKeyInNextModal(Qt::Key_Escape);
        } else {
            clickInNextModal(QStringLiteral("shareCloseButton"));
        }

        auto shared = watch(sheet.share(kReceipt, QStringLiteral("Receipt R-1001")));
        QTRY_VERIFY_WITH_TIMEOUT(shared->done, 30000);
        QVERIFY(!shared->error);
        // Closing without a choice is a normal result of false, not an error, and the clipboard
        // keeps its earlier text.
        QCOMPARE(shared->value, false);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // The sheet stays open after saving: the same receipt is saved twice before it is closed.
    void shareSheetStaysOpenToSaveAgain() {
        // The file dialog remembers its folder in the settings: a test's go to a test location.
        QVERIFY(QStandardPaths::isTestModeEnabled());
        // The folder and the files saved in it are deleted when this object goes out of scope, so
        // it has to outlive the dialogs that write there.
        QTemporaryDir dir;
        DesktopShareSheet sheet;
        auto shared = watch(sheet.share(kReceipt, QStringLiteral("Receipt #R-1001 - ZANO POS")));
        ShareSheetDialog* dialog = openSheet();
        QVERIFY(dialog);
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("shareSheetStatus"));
        QString suggested;
        // Two different names in a fresh folder mean that neither save meets an existing file, so
        // no question about overwriting comes up.
        for (const QString& name : {QStringLiteral("receipt.txt"), QStringLiteral("copy.txt")}) {
            // The handler is set before the click that opens the file dialog. It captures locals
            // by reference, which holds because the status wait below keeps this round of the loop
            // alive until the save is done.
            whenModalShows<QFileDialog>([&](QFileDialog* files) {
                // The suggestion has to be read before chooseFile() replaces it. value(0) gives an
                // empty string instead of failing if nothing is selected.
                suggested = QFileInfo(files->selectedFiles().value(0)).fileName();
                chooseFile(files, dir.filePath(name));
            });
            // Without clearing, the second round would be satisfied by the "Saved." left from the
            // first and could read the file too early.
            status->clear();
            clickIn(dialog, QStringLiteral("shareSaveButton"));
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Saved."), 30000);
            QVERIFY(dialog->isVisible());
            // The sheet must be the active modal window again, which shows that the file dialog
            // has closed and the next click can reach the sheet.
            QCOMPARE(QApplication::activeModalWidget(), dialog);
            QFile saved(dir.filePath(name));
            // Text mode turns CR LF into a plain line feed on reading, so the comparison holds
            // with either line ending on disk.
            QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));
            QCOMPARE(QString::fromUtf8(saved.readAll()), kReceipt);
        }
        QCOMPARE(suggested, QStringLiteral("Receipt _R-1001 - ZANO POS.txt"));
        QVERIFY(!shared->done);
        clickIn(dialog, QStringLiteral("shareCloseButton"));
        QTRY_VERIFY(shared->done);
        QVERIFY(!shared->error);
    }

    // A choice that fails says why in the sheet, which stays open for another; the share fails
    // with that reason only when nothing took the text.
    void failedChoiceIsShownAndTheSheetStays() {
        // Counts the choices so that the first one fails and the second succeeds. The dialog is
        // built directly with this callback, so no printer or print dialog is involved.
        int calls = 0;
        ShareSheetDialog dialog(nullptr, kReceipt, QStringLiteral("Receipt R-1001"),
                                [&calls](ShareSheetDialog::Destination) -> QCoro::Task<bool> {
                                    // The co_return below makes this lambda a coroutine, so the
                                    // exception is stored in the task and surfaces where the task
                                    // is awaited, not at the call itself.
                                    if (++calls == 1)
                                        throw AppException(QStringLiteral("No printer is connected"));
                                    co_return true;
                                });
        dialog.show();
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("shareSheetStatus"));
        clickIn(&dialog, QStringLiteral("sharePrintButton"));
        QTRY_COMPARE(status->text(), QStringLiteral("No printer is connected"));
        QVERIFY(dialog.isVisible());
        // After the failure the sheet reports that nothing was sent and keeps the exception; the
        // second click then turns sent() to true in the same dialog.
        QVERIFY(!dialog.sent());
        QVERIFY(dialog.lastFailure());
        clickIn(&dialog, QStringLiteral("sharePrintButton"));
        QTRY_COMPARE(status->text(), QStringLiteral("Sent to the printer."));
        QVERIFY(dialog.sent());
    }

    void cancellingThePrintDialogPrintsNothing() {
        DesktopShareSheet sheet;
        bool printDialogShown = false;
        auto shared = watch(sheet.share(kReceipt, QStringLiteral("Receipt #R-1001 - ZANO POS")));
        ShareSheetDialog* dialog = openSheet();
        QVERIFY(dialog);
        // Set only once the sheet is open, and typed to the print dialog, so the sheet itself
        // cannot set it off.
        whenModalShows<QPrintDialog>([&](QPrintDialog* print) {
            printDialogShown = true;
            print->reject();
        });
        clickIn(dialog, QStringLiteral("sharePrintButton"));
        // The flag proves that the print dialog really appeared. An empty status alone would also
        // be seen if the click had done nothing.
        QTRY_VERIFY_WITH_TIMEOUT(printDialogShown, 30000);
        QTRY_COMPARE(QApplication::activeModalWidget(), dialog);
        // Cancelling is neither success nor failure, so the sheet shows no message and the share
        // later ends without an error.
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("shareSheetStatus"))->text().isEmpty());
        clickIn(dialog, QStringLiteral("shareCloseButton"));
        QTRY_VERIFY(shared->done);
        QVERIFY(!shared->error);
    }

    void shareSheetSavesAPdfOfTheReceiptRoll() {
        QVERIFY(QStandardPaths::isTestModeEnabled());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("receipt.pdf"));
        DesktopShareSheet sheet;
        // Two handlers are set up before the share starts: this one meets the sheet, which is the
        // first dialog to show, and presses its PDF button; the next one meets the file dialog
        // that follows. The screenshot is taken before the click, while the sheet is still
        // untouched, and only if the variable names a folder.
        whenModalShows<QDialog>([](QDialog* shown) {
            const QString folder = qEnvironmentVariable("ZANO_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                QVERIFY(shown->grab().save(QDir(folder).filePath(QStringLiteral("share_sheet_receipt.png"))));
            }
            QTest::mouseClick(shown->findChild<QAbstractButton*>(QStringLiteral("sharePdfButton")),
                              Qt::LeftButton);
        });
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) { chooseFile(dialog, path); });

        auto shared = watch(sheet.share(kReceipt, QStringLiteral("Receipt #R-1001 - ZANO POS")));
        // The file may exist before it is fully written. The contents are therefore read only
        // after the sheet has reported the save and the share has ended.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 30000);
        auto* dialog = qobject_cast<ShareSheetDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->findChild<QLabel*>(QStringLiteral("shareSheetStatus"))->text(),
                     QStringLiteral("Saved as PDF."));
        clickIn(dialog, QStringLiteral("shareCloseButton"));
        QTRY_VERIFY(shared->done);
        QVERIFY(!shared->error);
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // One page, 58 mm (164.41 pt) wide.
        const QRegularExpression mediaBox(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
        const QRegularExpressionMatch box = mediaBox.match(QString::fromLatin1(bytes));
        QVERIFY2(box.hasMatch(), bytes.left(2000).constData());
        // 58 mm / 25.4 * 72 gives 164.41 points. The tolerance of 0.5 also admits a width rounded
        // to 164 points, which is 0.41 off.
        QVERIFY(qAbs(box.captured(1).toDouble() - 164.41) < 0.5);
        // The line end in the pattern keeps the page tree's "/Type /Pages" entry from being
        // counted as a page. Both line endings are tried, and the sum must be one.
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"), 1);
    }

    // The widest receipt lines (the 35-character column header, a 20-character item name) stay
    // inside the roll's printable width, and the page is as tall as the receipt.
    void receiptPageFitsTheRoll() {
        // The item line is the real test of width: a 20-character name plus quantity and prices
        // comes to 39 characters, four more than the column header.
        const QString text = kReceipt + QStringLiteral("Item            Qty   Price   Total\n") +
                             QStringLiteral("Twenty chars exactly   1  50.00   50.00\n");
        const int dpi = 203;
        const QImage page = ReceiptPage::renderImage(text, dpi);
        // At 203 dpi this is about 7.99 pixels per millimetre, so 58 mm is about 463.5 pixels. A
        // width of 164 points gives about 462.4, well inside the tolerance of 3.
        const double pixelsPerMm = dpi / 25.4;
        // Page sizes are kept in whole points: 58 mm is 164 pt.
        QVERIFY(qAbs(page.width() - 58 * pixelsPerMm) < 3);
        // Starting at -1 makes a blank page fail, since both values must pass the middle of the
        // page.
        int rightmostInk = -1;
        int lowestInk = -1;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                // Only pixels darker than mid-grey count as ink, so faint smoothing at the edges
                // of letters does not shift the measured limits.
                if (qGray(page.pixel(x, y)) < 128) {
                    rightmostInk = std::max(rightmostInk, x);
                    lowestInk = std::max(lowestInk, y);
                }
            }
        }
        QVERIFY(rightmostInk > page.width() / 2);
        // The right and bottom margins are 4 mm, about 32 pixels, with one pixel allowed for
        // rounding. On a page 462 pixels wide the last ink must lie left of about x = 431.
        QVERIFY(rightmostInk < page.width() - 4 * pixelsPerMm + 1);
        QVERIFY(lowestInk > page.height() / 2);
        QVERIFY(lowestInk < page.height() - 4 * pixelsPerMm + 1);

        const QString folder = qEnvironmentVariable("ZANO_SCREENSHOT_DIR");
        // The picture is written for people to look at and only on request. Its one check is that
        // saving works.
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            const QString receipt = QStringLiteral(
                "MAMA MBOGA STORES\nMoi Avenue, Nairobi\nTel: 0712345678\nEmail: shop@mboga.test\n"
                "================================\nRECEIPT #RCPT-1772708851000-42\n2026-03-05 14:07:31\n"
                "Sold by: Jane\n--------------------------------\nItem            Qty   Price   Total\n"
                "Sugar 1kg         2 150.00  300.00\nMilk              1  99.50   99.50\n"
                "--------------------------------\nTOTAL:                     399.50\nPayment: M-Pesa\n"
                "Ref: QX12AB\n\nThank you for your purchase!\n");
            QVERIFY(ReceiptPage::renderImage(receipt, dpi)
                        .save(QDir(folder).filePath(QStringLiteral("receipt_print.png"))));
        }
    }

    // Each row pairs a subject with the file name expected from it. Unwanted characters are
    // replaced one by one, not as a group, and leading dots are dropped.
    void suggestedFileNamesAreSafe_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("fileName");

        QTest::newRow("receipt") << "Receipt R-1001"
                                 << "Receipt R-1001.txt";
        QTest::newRow("hash and blanks") << "Receipt #R-1001 - ZANO POS"
                                         << "Receipt _R-1001 - ZANO POS.txt";
        // The slashes become underscores and the two leading dots go, while the dots in the middle
        // stay: "../../etc/passwd" ends as "_.._etc_passwd" plus the extension.
        QTest::newRow("path separators") << "../../etc/passwd"
                                         << "_.._etc_passwd.txt";
        // The colon and the backslash after it give one underscore each, hence the two in
        // "C__Users_x".
        QTest::newRow("Windows separators and drive") << "C:\\Users\\x"
                                                      << "C__Users_x.txt";
        QTest::newRow("reserved characters") << "a<b>c:d\"e|f?g*h"
                                             << "a_b_c_d_e_f_g_h.txt";
        // Nothing is left once the dots are removed, so the fixed name "shared" takes over.
        QTest::newRow("only dots") << ".."
                                   << "shared.txt";
        QTest::newRow("empty") << ""
                               << "shared.txt";
        // The c with a cedilla is a single UTF-16 unit and becomes a single underscore; letters
        // outside ASCII are not kept.
        QTest::newRow("non-ASCII letters") << QString::fromUtf16(u"Re\u00e7u 5") << "Re_u 5.txt";
    }

    void suggestedFileNamesAreSafe() {
        QFETCH(QString, subject);
        QFETCH(QString, fileName);
        QCOMPARE(DesktopShareSheet::suggestedFileName(subject), fileName);
    }

    // --- Desktop URL opener ------------------------------------------------------------------

    void urlOpenerAcceptsOnlyAddressesTheDesktopHandsOn_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("openable");

        QTest::newRow("click-to-chat") << "https://wa.me/254712345678?text=Hello%20there" << true;
        QTest::newRow("plain web page") << "http://example.com/" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "receipts/1.txt" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("unknown scheme") << "zano://open" << false;
        QTest::newRow("web address without host") << "https:///path" << false;
        QTest::newRow("ftp") << "ftp://example.com/file" << false;
    }

    void urlOpenerAcceptsOnlyAddressesTheDesktopHandsOn() {
        QFETCH(QString, url);
        QFETCH(bool, openable);
        // A browser named in $BROWSER is enough for web addresses, with or without xdg-utils.
        const QByteArray previous = qgetenv("BROWSER");
        // The test only asks canOpen(), so nothing is launched and the value merely has to name a
        // command.
        qputenv("BROWSER", "true");
        const bool answer = DesktopUrlOpener().canOpen(QUrl(url));
        // The variable is restored before the comparison, because a failed QCOMPARE returns and
        // would leave the change in place for later rows and tests. A null array means that the
        // variable was not set, so it is removed instead of being set to nothing.
        previous.isNull() ? qunsetenv("BROWSER") : qputenv("BROWSER", previous);
        QCOMPARE(answer, openable);
    }

    // --- Image picker ------------------------------------------------------------------------

    void recompressionHonoursTheQualityForJpegOnly() {
        QTemporaryDir dir;
        const QString jpeg = dir.filePath(QStringLiteral("logo.jpg"));
        const QString png = dir.filePath(QStringLiteral("logo.png"));
        // Noise saved at quality 100 makes a large source file, which leaves room for the size
        // check: at quality 30 the copy must be under half of it.
        QVERIFY(noisyImage(120, 80).save(jpeg, "JPEG", 100));
        QVERIFY(noisyImage(120, 80).save(png, "PNG"));
        const QString output = dir.filePath(QStringLiteral("out"));

        const QString copy = recompressedImagePath(jpeg, 30, output);
        QVERIFY(copy != jpeg);
        QVERIFY(copy.startsWith(output));
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("logo.jpg"));
        QVERIFY(QFileInfo(copy).size() < QFileInfo(jpeg).size() / 2);
        QImageReader reader(copy);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        // Only the compression changes; the picture keeps its 120 by 80 pixels, and the copy keeps
        // the file name of the original.
        QCOMPARE(reader.size(), QSize(120, 80));

        // Two picks of the same file do not overwrite each other.
        QVERIFY(recompressedImagePath(jpeg, 30, output) != copy);

        // In these cases the input path comes back unchanged: full quality, a PNG, and a file that
        // does not exist. A caller can therefore use the result without handling an error, but
        // must not take it for a new copy.
        QCOMPARE(recompressedImagePath(jpeg, 100, output), jpeg);
        QCOMPARE(recompressedImagePath(png, 30, output), png);
        QCOMPARE(recompressedImagePath(dir.filePath(QStringLiteral("missing.jpg")), 30, output),
                 dir.filePath(QStringLiteral("missing.jpg")));
        // No copy can be made below a regular file: the original is handed on.
        QCOMPARE(recompressedImagePath(jpeg, 30, png), jpeg);
    }

    void imagePickerOpensInThePicturesFolderWithAnEmptyName() {
        FileDialogImagePicker picker;
        QString folder;
        // The starting value differs from the expected one, so the last check fails if the handler
        // never ran or did not find the name box.
        QString name = QStringLiteral("unset");
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name = edit->text();
            dialog->reject();
        });
        auto cancelled = watch(picker.pickImage(80));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled->done, 30000);
        QCOMPARE(folder, QDir(FileDialogImagePicker::startFolder()).absolutePath());
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The expected folder is worked out here a second time, independently of startFolder():
        // the pictures folder if it exists, otherwise the home folder.
        QCOMPARE(folder, QDir(QDir(pictures).exists() ? pictures : QDir::homePath()).absolutePath());
        QCOMPARE(name, QString());
    }

    void imagePickerHandsOnThePickedFile() {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("logo.png"));
        QVERIFY(noisyImage(40, 40).save(png, "PNG"));
        FileDialogImagePicker picker;

        whenModalShows<QFileDialog>([&](QFileDialog* dialog) { chooseFile(dialog, png); });
        auto picked = watch(picker.pickImage(80));
        QTRY_VERIFY_WITH_TIMEOUT(picked->done, 30000);
        // A PNG is handed on under its own path although quality 80 was asked for, as no copy is
        // made for it.
        QCOMPARE(picked->value.value(), std::optional<QString>(png));

        const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(noisyImage(40, 40).save(jpeg, "JPEG", 100));
        whenModalShows<QFileDialog>([&](QFileDialog* dialog) { chooseFile(dialog, jpeg); });
        auto recompressed = watch(picker.pickImage(50));
        QTRY_VERIFY_WITH_TIMEOUT(recompressed->done, 30000);
        // A cancelled pick would become an empty path here, which the file name check below then
        // rejects.
        const QString copy = recompressed->value.value().value_or(QString());
        QVERIFY(copy != jpeg);
        QCOMPARE(QFileInfo(copy).fileName(), QStringLiteral("photo.jpg"));
        QVERIFY(QFileInfo(copy).size() < QFileInfo(jpeg).size());
        // Removes the whole folder that holds the copy, so it must come after the size check. It
        // relies on the earlier check that the copy is not the original, whose folder is still in
        // use.
        QDir(QFileInfo(copy).absolutePath()).removeRecursively();

        // Escape ends the pick with an empty optional and no path, so cancelling can be told apart
        // from a chosen file.
        pressKeyInNextModal(Qt::Key_Escape);
        auto cancelled = watch(picker.pickImage(80));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled->done, 30000);
        QCOMPARE(cancelled->value.value(), std::nullopt);
    }
};

// Supplies main() with a QApplication, which the widgets above need. The include below it brings
// in the meta-object code, required here because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(UiPlatformTest)
#include "ui_platform_test.moc"
