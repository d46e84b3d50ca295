#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// One HTTP request as the callers build it before handing it to a request wrapper: address,
// method, headers in the order they were set, body and time limit. A plain value; copies are
// independent.
class URLRequest {
public:
    // The platform's time limit, used when the caller sets none.
    static constexpr double kDefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(const QUrl &url, double timeoutInterval = kDefaultTimeoutInterval);

    bool isNull() const { return mUrl.isEmpty(); }
    QUrl URL() const { return mUrl; }
    void setURL(const QUrl &url) { mUrl = url; }
    // "GET" unless set.
    QString HTTPMethod() const { return mMethod; }
    void setHTTPMethod(const QString &method) { mMethod = method; }
    QByteArray HTTPBody() const { return mBody; }
    void setHTTPBody(const QByteArray &body) { mBody = body; }
    // Seconds without progress after which the request fails; never 0 or less.
    double timeoutInterval() const { return mTimeout; }
    void setTimeoutInterval(double seconds);
    // Whether a cached answer may serve; the wrappers never keep one, so this only records the
    // caller's wish.
    bool reloadIgnoringLocalCacheData() const { return mReloadIgnoringCache; }
    void setReloadIgnoringLocalCacheData(bool value) { mReloadIgnoringCache = value; }

    // Replaces every earlier value of the header (names compare case-insensitively).
    void setValue(const QString &value, const QString &field);
    // Adds the value to the header, joined by "," as HTTP allows.
    void addValue(const QString &value, const QString &field);
    QList<QPair<QString, QString>> allHTTPHeaderFields() const { return mHeaders; }

private:
    QUrl mUrl;
    QString mMethod = QStringLiteral("GET");
    QByteArray mBody;
    double mTimeout = kDefaultTimeoutInterval;
    bool mReloadIgnoringCache = false;
    QList<QPair<QString, QString>> mHeaders;
};
