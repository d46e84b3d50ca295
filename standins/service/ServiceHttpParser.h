#pragma once

#include "ServiceHttpRequest.h"

#include <QByteArray>
#include <QString>

// Incremental HTTP/1.1 request reader for one connection: feed it bytes as they arrive and take
// complete requests out. Bodies come only with Content-Length; chunked bodies are refused.
class ServiceHttpParser {
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    void feed(const QByteArray &bytes);
    // True when a complete request was taken out into *request.
    bool next(ServiceHttpRequest *request);
    // Set once the stream is not HTTP we accept; the connection should then be answered and closed.
    bool failed() const { return !mError.isEmpty(); }
    QString error() const { return mError; }
    int errorStatus() const { return mErrorStatus; }

private:
    bool parseHead(const QByteArray &head, ServiceHttpRequest *request);
    void fail(int status, const QString &why);

    QByteArray mBuffer;
    QString mError;
    int mErrorStatus = 400;
};
