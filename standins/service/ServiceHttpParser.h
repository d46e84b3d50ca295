#pragma once

#include "standins/service/ServiceHttpRequest.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

// Bodies given back once their requests are answered, for the connection's next ones: a large
// upload's chunks then land in memory the service holds already instead of memory mapped afresh
// for each chunk. It keeps a few buffers of a bounded size, so an idle connection holds little.
class ServiceBodyPool {
public:
    static constexpr qsizetype kMinBytes = 64 * 1024;
    static constexpr qsizetype kMaxBytes = 1024 * 1024;
    static constexpr std::size_t kMaxKept = 4;

    // Safe from any thread. A body shared with anything else, or of a size not worth keeping, is freed.
    void giveBack(QByteArray body);
    // An empty buffer that holds `size` bytes without growing.
    QByteArray take(qsizetype size);

private:
    std::mutex mMutex;
    std::vector<QByteArray> mKept;
};

// Incremental HTTP/1.1 request reader for one connection: feed it bytes as they arrive and take
// complete requests out. Bodies come only with Content-Length; chunked bodies are refused.
class ServiceHttpParser {
public:
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 64 * 1024 * 1024;

    // Bodies are taken from the pool when one is given; it must outlive the parser.
    explicit ServiceHttpParser(ServiceBodyPool *pool = nullptr) : mPool(pool) {}

    // Fills up to the bytes asked for and says how many it gave; 0 or less: none (now).
    using Reader = std::function<qint64(char *into, qint64 most)>;
    static constexpr qsizetype kReadPiece = 64 * 1024;

    void feed(const QByteArray &bytes);
    // Reads once: the rest of a body straight into the body's buffer, made ready to hold it whole,
    // or else up to a piece into the buffer of what is still to be parsed. Returns what `read` gave.
    qint64 readFrom(const Reader &read);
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

    ServiceBodyPool *mPool;
    // What is not yet parsed: the heads, and what came after the body still arriving.
    QByteArray mBuffer;
    // The body of the request whose head was taken.
    QByteArray mBody;
    ServiceHttpRequest mPending;
    bool mHavePending = false;
    qint64 mPendingLength = 0;
    QString mError;
    int mErrorStatus = 400;
};
