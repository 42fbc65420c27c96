#pragma once

#include <QString>
#include <QUrl>

// The addresses that send a receipt on: an e-mail draft and a WhatsApp chat.
namespace ReceiptLinks {

// Encodes as a URI component: letters, digits and - _ . ! ~ * ' ( ) stay, every other character
// becomes the %XX form of each of its UTF-8 bytes.
QString encodeUriComponent(const QString& text);

// The number as WhatsApp wants it, with Kenya's country code: a leading 0 becomes 254, and 254 is
// put in front of a number that does not start with it. Nothing else is checked or removed.
QString normaliseWhatsAppNumber(const QString& typed);

// mailto:<address as typed>?subject=Receipt%20<receipt no>&body=<receipt text>, encoded.
QUrl emailUrl(const QString& address, const QString& receiptNo, const QString& receiptText);

// WhatsApp's click-to-chat address for the number with the receipt text as the message.
QUrl whatsAppUrl(const QString& number, const QString& receiptText);

}  // namespace ReceiptLinks
