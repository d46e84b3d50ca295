#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// The head of an HTTP answer: where it came from, its status and its headers. A null response
// (status 0) stands for "no response".
class URLResponse {
public:
    URLResponse() = default;
    URLResponse(const QUrl &url, int statusCode, QList<QPair<QByteArray, QByteArray>> headers = {});

    bool isNull() const { return mStatusCode == 0; }
    QUrl URL() const { return mUrl; }
    int statusCode() const { return mStatusCode; }
    QList<QPair<QByteArray, QByteArray>> allHeaderFields() const { return mHeaders; }
    QByteArray valueForHTTPHeaderField(const QByteArray &field) const;

private:
    QUrl mUrl;
    int mStatusCode = 0;
    QList<QPair<QByteArray, QByteArray>> mHeaders;
};
