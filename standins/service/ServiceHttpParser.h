#pragma once

#include "ServiceHttpRequest.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// Incremental HTTP/1.1 request reader for one connection: feed it bytes as they arrive and take
// complete requests out. Bodies come only with Content-Length; chunked bodies are refused.
class ServiceHttpParser {
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    void feed(const QByteArray &bytes);
    // Takes what the device has ready straight into the buffer, which a request's body has made
    // ready to hold it: one copy fewer than reading it out and feeding it.
    void readFrom(QIODevice *device);
    // True when a complete request was taken out into *request.
    bool next(ServiceHttpRequest *request);
    // Set once the stream is not HTTP we accept; the connection should then be answered and closed.
    bool failed() const { return !mError.isEmpty(); }
    QString error() const { return mError; }
    int errorStatus() const { return mErrorStatus; }

private:
    bool parseHead(QByteArrayView head, ServiceHttpRequest *request);
    // The head of the request whose body is still arriving, parsed once: a large upload comes in
    // many reads, and neither the head nor the bytes already there are looked at again.
    bool takeHead();
    void fail(int status, const QString &why);

    QByteArray mBuffer;
    ServiceHttpRequest mPending;
    bool mHavePending = false;
    qint64 mPendingLength = 0;
    QString mError;
    int mErrorStatus = 400;
};
