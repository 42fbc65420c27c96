#pragma once

#include "core/backend/backend_record.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

class Box;

// What a till keeps so that the person last signed in on it can sign in again while the server
// cannot be reached: the business code and e-mail the server accepted, a one-way verifier of the
// password (PasswordVerifier; never the password), and what the session needs to work offline.
// It is written at each sign-in the server accepted and emptied at logout, in its own box.
class OfflineSignInStore {
public:
    static inline const QString kBoxName = QStringLiteral("offline_sign_in");

    struct SavedSignIn {
        QString businessCode;
        QString email;
        QByteArray verifier;
        // The session's fields under the keys of box "auth" (text or null).
        QVariantMap session;
        // The user record as the server gave it at that sign-in: id, email, name, role and
        // business_id only.
        BackendRecord user;
    };

    // `box` may be null or closed: nothing is kept then, and nobody can sign in offline.
    explicit OfflineSignInStore(Box* box) : m_box(box) {}

    bool isAvailable() const;
    // Replaces what was kept, leaving no earlier verifier in the box's file. Throws BoxError.
    void save(const SavedSignIn& signIn);
    // What was kept for this business code (in any case) and e-mail (in any case), if anything.
    std::optional<SavedSignIn> find(const QString& businessCode, const QString& email) const;
    // Forgets it, file included. Throws BoxError.
    void clear();

    // The part of a user record that is kept.
    static BackendRecord keptUser(const BackendRecord& user);

private:
    Box* m_box;
};
