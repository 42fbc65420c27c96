#pragma once

#include "core/platform/image_picker.h"
#include "core/platform/share_sheet.h"
#include "core/platform/url_opener.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Records every share and completes at once, or fails with a preset message.
class FakeShareSheet : public ShareSheet {
public:
    struct Share {
        QString text;
        QString subject;
    };

    QCoro::Task<bool> share(QString text, QString subject) override;

    // Every later share is recorded and then fails with AppException(message); an empty message
    // makes shares succeed again.
    void setFailure(QString message) { m_failure = std::move(message); }
    // Every later share is recorded and ends as a sheet closed without sending anything.
    void setClosedUnsent(bool closed) { m_closedUnsent = closed; }

    const QList<Share>& shares() const { return m_shares; }

private:
    QList<Share> m_shares;
    QString m_failure;
    bool m_closedUnsent = false;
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

// Answers a preset path (nothing by default, as if cancelled) and records the quality hints.
class FakeImagePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(int quality) override;

    void setNextPick(std::optional<QString> path) { m_nextPick = std::move(path); }

    const QList<int>& requestedQualities() const { return m_qualities; }

private:
    std::optional<QString> m_nextPick;
    QList<int> m_qualities;
};

// Installs fakes of every platform facility for its lifetime and restores the earlier ones after.
//
//   FakePlatform platform;
//   platform.urlOpener.setOpenableSchemes({"mailto"});
//   … drive the screen …
//   QCOMPARE(platform.shareSheet.shares().size(), 1);
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeShareSheet shareSheet;
    FakeUrlOpener urlOpener;
    FakeImagePicker imagePicker;

private:
    ShareSheet* m_previousShareSheet;
    UrlOpener* m_previousUrlOpener;
    ImagePicker* m_previousImagePicker;
};
