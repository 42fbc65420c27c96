#include "app/help_button.h"
#include "app_under_test.h"
#include "features/help/user_guide_dialog.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

// The shop owner's guide, opened from the Help button of every title bar and with F1: it shows
// offline, from the application's own resources, with every picture it names.
class UserGuideTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpButtonOpensTheGuide_data();
    void helpButtonOpensTheGuide();
    void f1OpensOneGuideWithEveryPicture();

private:
    // The guide's markdown as compiled into the application.
    static QString guideText() {
        QFile file(QStringLiteral(":/help/user-guide.md"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll());
    }

    // The one Help button the window shows now.
    static HelpButton* shownHelpButton(const AppUnderTest& app) {
        HelpButton* shown = nullptr;
        for (HelpButton* button : app.window->findChildren<HelpButton*>()) {
            if (!button->isVisible()) continue;
            if (shown) return nullptr;
            shown = button;
        }
        return shown;
    }

    // The guide open over the window, or null.
    static UserGuideDialog* openGuide(const AppUnderTest& app) {
        for (UserGuideDialog* guide : app.window->findChildren<UserGuideDialog*>(Qt::FindDirectChildrenOnly))
            if (guide->isVisible()) return guide;
        return nullptr;
    }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    BackendRecord m_shop;
};

void UserGuideTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_shop = seedBusiness(*m_admin, {{"business_name", "Duka " + uniqueTag()},
                                     {"country", "Kenya"},
                                     {"currency_code", "KES"},
                                     {"category", "general"}});
}

void UserGuideTest::helpButtonOpensTheGuide_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("where");
    // Before signing in: the welcome screen's corner, the shell's bar over the sign-in screen.
    QTest::newRow("welcome screen") << QString() << "welcomeScreen";
    QTest::newRow("sign-in screen") << QString() << "businessLoginScreen";
    QTest::newRow("administrator") << "admin"
                                   << "adminHomeView";
    QTest::newRow("staff member") << "staff"
                                  << "staffHome";
}

void UserGuideTest::helpButtonOpensTheGuide() {
    QFETCH(QString, role);
    QFETCH(QString, where);
    AppUnderTest app(m_server);
    if (where == "businessLoginScreen") app.navigator()->pushNamed("/login");
    if (!role.isEmpty()) {
        const BackendRecord user = seedUser(*m_admin, m_shop.id(), {{"role", role}});
        app.signIn(m_shop.getString("unique_code"), user.getString("email"), kSeedPassword);
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    }
    QVERIFY(app.window->findChild<QWidget*>(where)->isVisible());

    HelpButton* help = shownHelpButton(app);
    QVERIFY(help);
    QCOMPARE(help->text(), QStringLiteral("Help"));
    QVERIFY(!openGuide(app));
    QTest::mouseClick(help, Qt::LeftButton);
    QTRY_VERIFY(openGuide(app));
    UserGuideDialog* guide = openGuide(app);

    // The guide's first heading is the first thing it shows, as a heading.
    const QString text = guideText();
    const QRegularExpressionMatch heading =
        QRegularExpression(QStringLiteral("^# (.+)$"), QRegularExpression::MultilineOption).match(text);
    QVERIFY2(heading.hasMatch(), "the guide has no first-level heading");
    const QTextBlock first = guide->browser()->document()->firstBlock();
    QCOMPARE(first.text(), heading.captured(1).trimmed());
    QCOMPARE(first.blockFormat().headingLevel(), 1);
    QVERIFY(guide->browser()->isVisible());
    // What shows at the top of the text is that heading.
    QTRY_COMPARE(guide->browser()->cursorForPosition({8, 8}).block().blockNumber(), 0);

    // Close ends it; the screen under it stays as it was.
    QTest::mouseClick(guide->findChild<QAbstractButton*>("userGuideCloseButton"), Qt::LeftButton);
    QTRY_VERIFY(app.window->findChildren<UserGuideDialog*>().isEmpty());
    QVERIFY(app.window->findChild<QWidget*>(where)->isVisible());
}

void UserGuideTest::f1OpensOneGuideWithEveryPicture() {
    AppUnderTest app(m_server);
    QVERIFY(QTest::qWaitForWindowActive(app.window.get()));
    QTest::keyClick(app.window.get(), Qt::Key_F1);
    QTRY_VERIFY(openGuide(app));
    UserGuideDialog* guide = openGuide(app);
    // Asked for again, the same guide comes to the front.
    QTest::keyClick(app.window.get(), Qt::Key_F1);
    QCOMPARE(app.window->findChildren<UserGuideDialog*>().size(), 1);
    app.screenshot("user_guide_dialog", guide);

    // Every picture the guide names was compiled in and shows, none wider than the guide's width.
    QStringList named;
    const QRegularExpression picture(QStringLiteral("\\]\\((screenshots/[A-Za-z0-9_.-]+\\.png)\\)"));
    for (const QRegularExpressionMatch& match : picture.globalMatch(guideText())) named << match.captured(1);
    QVERIFY(named.size() > 10);
    QStringList shown;
    QTextDocument* document = guide->browser()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QTextImageFormat image = format.toImageFormat();
            shown << image.name();
            const QUrl url = guide->browser()->source().resolved(QUrl(image.name()));
            QCOMPARE(url.scheme(), QStringLiteral("qrc"));
            const QImage loaded(QLatin1Char(':') + url.path());
            QVERIFY2(!loaded.isNull(), qPrintable(image.name()));
            const double width = image.width() > 0 ? image.width() : loaded.width();
            QVERIFY2(width <= UserGuideDialog::kImageWidth, qPrintable(image.name()));
        }
    }
    QCOMPARE(shown, named);
    // Nothing of it is wider than the window: it reads without scrolling sideways.
    QTRY_COMPARE(guide->browser()->horizontalScrollBar()->maximum(), 0);
}

QTEST_MAIN(UserGuideTest)
#include "user_guide_test.moc"
