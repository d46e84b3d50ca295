#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The account server's trusted-device state: which accounts trust this computer, the last
// one-time code sent to each, and the mail box the codes go to. State lives in
// "<store>/trusted-devices.json" (re-read on every call, so the command line can change it while
// the server runs); every code "sent" is appended as one JSON line {user, email, code} to
// "<store>/trusted-mail.jsonl", which tests read in place of a mail box.
class ServiceTrustedDevices {
public:
    explicit ServiceTrustedDevices(QString storeDir);

    QString statePath() const;
    QString mailPath() const;

    bool isTrusted(const QString &user) const;
    bool setTrusted(const QString &user, bool trusted, QString *error = nullptr);
    // Draws a new six-digit code, replacing any earlier one, and mails it; the address mailed.
    std::optional<QString> sendCode(const QString &user, QString *error = nullptr);
    // A code matching the last one sent makes the account trusted and uses the code up.
    bool verifyCode(const QString &user, const QString &code);

    static QString emailFor(const QString &user);

    // The applications protect the user name and password of these calls with AES-128-CBC under
    // the fixed key both sides hold; the first plaintext block is random, so the value is read
    // from the second block on and the unsent IV does not matter. Nothing on a malformed field.
    static std::optional<QString> unprotect(const QString &field);
    // The same under another shared key (the console calls' key).
    static std::optional<QString> unprotect(const QString &field, const QByteArray &key);
    static QByteArray fixedKey();

private:
    QString mStoreDir;
};
