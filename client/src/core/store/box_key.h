#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <variant>

// A key of a box: an unsigned 32-bit integer or a text. Integer keys sort before text keys,
// integers ascend and texts compare by their UTF-16 code units.
class BoxKey {
public:
    static constexpr int kMaxTextBytes = 255;

    BoxKey(quint32 index);
    // Throws BoxError unless 0 <= index <= 4294967295.
    BoxKey(int index);
    BoxKey(qint64 index);
    BoxKey(const QString& text);
    BoxKey(const char* text);

    bool isInteger() const { return std::holds_alternative<quint32>(m_key); }
    bool isText() const { return !isInteger(); }
    quint32 toInteger() const;
    QString toText() const;
    // The integer as qint64 or the text as QString.
    QVariant toVariant() const;
    // The integer in decimal or the text in quotes, for messages.
    QString toDisplayString() const;

    friend bool operator==(const BoxKey& a, const BoxKey& b) { return a.m_key == b.m_key; }
    friend bool operator<(const BoxKey& a, const BoxKey& b);

private:
    std::variant<quint32, QString> m_key;
};
