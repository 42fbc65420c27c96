/*
 * Shows a Markdown guide from the application's resources in a text browser. showFor looks for a
 * guide still visible under the caller's window and builds one if there is none. The constructor
 * loads the text and then shrinks wide pictures in the loaded document. A guide deletes itself
 * when closed, so a pointer from showFor is good only until then.
 */
#include "features/help/user_guide_dialog.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

UserGuideDialog::UserGuideDialog(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("userGuideDialog"));
    setWindowTitle(tr("ZANO POS Help"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(760, 640);

    m_browser->setObjectName(QStringLiteral("userGuideText"));
    m_browser->setOpenExternalLinks(true);
    m_browser->document()->setDocumentMargin(16);
    // Relative picture names resolve against the guide's own place among the resources.
    m_browser->setSource(QUrl(kSource), QTextDocument::MarkdownResource);
    // Has to follow setSource, which fills the document that fitImages walks.
    fitImages();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("userGuideCloseButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser, 1);
    layout->addWidget(buttons);
}

// With a null `from` there is no window to search, so each such call makes a new guide without a
// parent.
UserGuideDialog* UserGuideDialog::showFor(QWidget* from) {
    QWidget* window = from ? from->window() : nullptr;
    UserGuideDialog* guide = nullptr;
    if (window) {
        // A hidden one was closed and waits to be deleted.
        for (UserGuideDialog* open : window->findChildren<UserGuideDialog*>(Qt::FindDirectChildrenOnly))
            if (open->isVisible()) guide = open;
    }
    if (!guide) guide = new UserGuideDialog(window);
    guide->show();
    guide->raise();
    guide->activateWindow();
    return guide;
}

void UserGuideDialog::fitImages() {
    // Screenshots are as wide as the application's window; in the guide they are scaled down to
    // a width that reads beside the text.
    struct Fitted {
        int position;
        int length;
        QTextImageFormat format;
    };
    // Changes are collected first and applied after the walk, because setting a format alters the
    // fragments being iterated.
    QList<Fitted> fitted;
    QTextDocument* document = m_browser->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            if (!part.charFormat().isImageFormat()) continue;
            QTextImageFormat format = part.charFormat().toImageFormat();
            const QVariant data = m_browser->loadResource(QTextDocument::ImageResource, QUrl(format.name()));
            const QImage image = QImage::fromData(data.toByteArray());
            // Missing or unreadable pictures stay as they are, and so does one exactly 600 wide.
            // One of 1200×800 goes on and becomes 600×400.
            if (image.isNull() || image.width() <= kImageWidth) continue;
            // Scaled smoothly once here; the document would scale it roughly at every paint.
            const QImage scaled = image.scaledToWidth(kImageWidth, Qt::SmoothTransformation);
            document->addResource(QTextDocument::ImageResource, QUrl(format.name()), scaled);
            format.setWidth(scaled.width());
            format.setHeight(scaled.height());
            fitted.append({part.position(), part.length(), format});
        }
    }
    QTextCursor cursor(document);
    // A new format leaves the text's length alone, so the positions noted during the walk hold for
    // every entry.
    for (const Fitted& image : fitted) {
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + image.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(image.format);
    }
}
