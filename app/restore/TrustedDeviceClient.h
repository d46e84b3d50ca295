#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The three JSON calls that ask the account server whether this computer is a trusted device of
// the account, have it mail a one-time code, and verify that code. The user name and password
// travel protected: AES-128-CBC under the built-in account-server key over 16 random bytes
// followed by the value, base64 in 64-character lines joined by CR LF. Every call blocks its
// caller up to the time-out; run it off the UI thread. Replies are traced in the channels' text
// encoding; codes and keys are never traced.
class TrustedDeviceClient {
public:
    enum class Check { Failure = 0, Trusted = 1, NotTrusted = 2 };
    enum class Verify { Accepted, InvalidCode, NotValidated };
    struct Sent {
        bool sent = false;
        QString email; // when the reply named one
    };

    static constexpr double kDefaultTimeout = 30.0;

    TrustedDeviceClient(QString userName, QString password, double timeoutSeconds = kDefaultTimeout);

    Check checkForTrustedIP() const;
    Sent sendTrustedOTPToEmail(bool resend) const;
    Verify validateOtpCode(const QString &code) const;

    // The protected form of one value with the request's random bytes (16 of them).
    static QString protect(const QByteArray &random, const QString &value, const QString &key);
    // The JSON body of a call: protected "username" and "password" plus the plain extra fields.
    QByteArray requestBody(const QByteArray &random, const QVariantMap &extra) const;

    // Reply evaluation; an empty or malformed reply is a failure.
    static Check checkOutcome(const QByteArray &reply);
    static Sent sendOutcome(const QByteArray &reply);
    static Verify verifyOutcome(const QByteArray &reply);

private:
    struct Reply {
        QByteArray data;
        bool noResponse = true;       // no HTTP response came back
        std::optional<QString> error; // the connection's error, when there was one
    };
    Reply post(const QString &path, const QVariantMap &extra) const;

    QString mUserName;
    QString mPassword;
    double mTimeout;
};
