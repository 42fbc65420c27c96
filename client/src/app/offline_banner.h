#pragma once

#include <QLabel>

class AuthProvider;

// The title bars' sign that the till works without the server: shown while the session is signed
// in on this till alone, gone once the server has accepted the sign-in.
//
// Object name: "offlineBanner".
class OfflineBanner : public QLabel {
    Q_OBJECT

public:
    explicit OfflineBanner(AuthProvider& auth, QWidget* parent = nullptr);

private:
    void follow();

    AuthProvider& m_auth;
};
