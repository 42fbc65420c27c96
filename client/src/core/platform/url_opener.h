#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// Opens an address with another application (the e-mail client for "mailto:", the browser for
// web addresses). Callers ask canOpen() first and tell the user when nothing can open it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    virtual bool canOpen(const QUrl& url) const = 0;
    // Whether an application took the address.
    virtual bool open(const QUrl& url) = 0;
};

// Answers from a preset list of openable schemes and records what was asked and opened.
class FakeUrlOpener : public UrlOpener {
public:
    bool canOpen(const QUrl& url) const override;
    // Records the address and reports it opened when canOpen() says so.
    bool open(const QUrl& url) override;

    // Schemes compared without case, e.g. {"mailto", "https"}. None by default: nothing opens.
    void setOpenableSchemes(QStringList schemes) { m_schemes = std::move(schemes); }

    const QList<QUrl>& canOpenQueries() const { return m_queries; }
    // Every address given to open(), also those that could not be opened.
    const QList<QUrl>& openRequests() const { return m_openRequests; }

private:
    QStringList m_schemes;
    mutable QList<QUrl> m_queries;
    QList<QUrl> m_openRequests;
};
