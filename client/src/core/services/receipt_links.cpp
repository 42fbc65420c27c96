#include "core/services/receipt_links.h"

namespace ReceiptLinks {

QString encodeUriComponent(const QString& text) {
    // toPercentEncoding keeps letters, digits and - . _ ~ already.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString normaliseWhatsAppNumber(const QString& typed) {
    QString number = typed.trimmed();
    if (number.startsWith(QLatin1Char('0'))) number = QStringLiteral("254") + number.mid(1);
    if (!number.startsWith(QLatin1String("254"))) number.prepend(QStringLiteral("254"));
    return number;
}

QUrl emailUrl(const QString& address, const QString& receiptNo, const QString& receiptText) {
    const QString text = QStringLiteral("mailto:") + address.trimmed() + QStringLiteral("?subject=") +
                         encodeUriComponent(QStringLiteral("Receipt ") + receiptNo) +
                         QStringLiteral("&body=") + encodeUriComponent(receiptText);
    return QUrl(text, QUrl::TolerantMode);
}

QUrl whatsAppUrl(const QString& number, const QString& receiptText) {
    // The number is written into the path as typed after normalising; a '+' or a blank stays a
    // path character and is encoded by QUrl, never mistaken for the query.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("wa.me"));
    url.setPath(QLatin1Char('/') + normaliseWhatsAppNumber(number));
    url.setQuery(QStringLiteral("text=") + encodeUriComponent(receiptText), QUrl::StrictMode);
    return url;
}

}  // namespace ReceiptLinks
