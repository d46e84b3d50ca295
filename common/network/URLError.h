#pragma once

#include <QString>
#include <QVariantMap>

// Why a request ended without an answer: a domain, a code within it, a readable description and
// further details. A null error (empty domain) stands for "no error".
class URLError {
public:
    // The domain of failures reported by the network layer; the code is a QNetworkReply error.
    static constexpr const char *kNetworkDomain = "QNetworkReply";
    // Failures decided by the wrappers themselves.
    static constexpr const char *kAuthDomain = "Auth error";
    static constexpr int kAuthCancelledCode = 1001;

    URLError() = default;
    URLError(const QString &domain, int code, const QString &description, const QVariantMap &userInfo = {});

    bool isNull() const { return mDomain.isEmpty(); }
    QString domain() const { return mDomain; }
    int code() const { return mCode; }
    QString localizedDescription() const { return mDescription; }
    QVariantMap userInfo() const { return mUserInfo; }

private:
    QString mDomain;
    int mCode = 0;
    QString mDescription;
    QVariantMap mUserInfo;
};
