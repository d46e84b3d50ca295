#include "standins/service/ServiceHttpParser.h"

#include <QUrl>

void ServiceBodyPool::giveBack(QByteArray body)
{
    if (!body.isDetached() || body.capacity() < kMinBytes || body.capacity() > kMaxBytes)
        return;
    body.resize(0);
    const std::lock_guard lock(mMutex);
    if (mKept.size() < kMaxKept)
        mKept.push_back(std::move(body));
}

QByteArray ServiceBodyPool::take(qsizetype size)
{
    if (size >= kMinBytes && size <= kMaxBytes) {
        const std::lock_guard lock(mMutex);
        for (auto it = mKept.begin(); it != mKept.end(); ++it) {
            if (it->capacity() >= size) {
                QByteArray kept = std::move(*it);
                mKept.erase(it);
                return kept;
            }
        }
    }
    QByteArray made;
    made.reserve(size);
    return made;
}

void ServiceHttpParser::feed(const QByteArray &bytes)
{
    if (failed())
        return;
    if (mBuffer.isEmpty())
        mBuffer = bytes;
    else
        mBuffer += bytes;
}

qint64 ServiceHttpParser::readFrom(const Reader &read)
{
    // Bytes wait in mBuffer only until next() has moved them into the body.
    const bool intoBody = !failed() && mHavePending && mBuffer.isEmpty() && mBody.size() < mPendingLength;
    QByteArray *buffer = intoBody ? &mBody : &mBuffer;
    const qint64 most = intoBody ? mPendingLength - mBody.size() : kReadPiece;
    const qsizetype before = buffer->size();
    buffer->resize(before + most);
    const qint64 got = read(buffer->data() + before, most);
    buffer->resize(before + qMax<qint64>(got, 0));
    if (failed())
        mBuffer.clear(); // nothing after a refused request is parsed
    return got;
}

void ServiceHttpParser::fail(int status, const QString &why)
{
    mError = why;
    mErrorStatus = status;
    mBuffer.clear();
    mBody.clear();
    mHavePending = false;
}

namespace {
// A target of printable URL characters whose every "%" starts an escape, without a fragment: such
// a target needs none of QUrl's repairs, and parsing it with QUrl cost more than the request.
bool isPlainTarget(QByteArrayView target)
{
    static constexpr auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (qsizetype i = 0; i < target.size(); ++i) {
        const char c = target.at(i);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        if (c == '%') {
            if (i + 2 >= target.size() || !isHex(target.at(i + 1)) || !isHex(target.at(i + 2)))
                return false;
            i += 2;
            continue;
        }
        if (!QByteArrayView("-._~/?&=+,:;@!$*").contains(c))
            return false;
    }
    return true;
}
} // namespace

bool ServiceHttpParser::parseHead(QByteArrayView head, ServiceHttpRequest *request)
{
    qsizetype lineEnd = head.indexOf('\n');
    const QByteArrayView requestLine = (lineEnd < 0 ? head : head.first(lineEnd)).trimmed();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    const QByteArrayView target = firstSpace > 0 && lastSpace > firstSpace
                                      ? requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1)
                                      : QByteArrayView();
    if (target.isEmpty() || target.contains(' ') ||
        !requestLine.sliced(lastSpace + 1).startsWith("HTTP/1.")) {
        fail(400, QStringLiteral("malformed request line"));
        return false;
    }
    request->method = requestLine.first(firstSpace).toByteArray();
    if (!target.startsWith('/')) {
        fail(400, QStringLiteral("malformed request target"));
        return false;
    }
    if (isPlainTarget(target)) {
        // What clients send: taken apart directly, as QUrl would take it apart.
        const qsizetype question = target.indexOf('?');
        const QByteArrayView path = question < 0 ? target : target.first(question);
        request->path = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toByteArray()));
        if (question >= 0)
            request->query = QUrlQuery(QString::fromLatin1(target.sliced(question + 1)));
    } else {
        const QUrl url = QUrl::fromEncoded(QByteArray("http://localhost").append(target));
        if (!url.isValid()) {
            fail(400, QStringLiteral("malformed request target"));
            return false;
        }
        request->path = url.path(QUrl::FullyDecoded);
        request->query = QUrlQuery(url.query(QUrl::FullyEncoded));
    }
    while (lineEnd >= 0) {
        const qsizetype start = lineEnd + 1;
        lineEnd = head.indexOf('\n', start);
        const QByteArrayView line =
            head.sliced(start, (lineEnd < 0 ? head.size() : lineEnd) - start).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, QStringLiteral("malformed header line"));
            return false;
        }
        request->headers.insert(line.first(colon).trimmed().toByteArray().toLower(),
                                line.sliced(colon + 1).trimmed().toByteArray());
    }
    return true;
}

bool ServiceHttpParser::takeHead()
{
    const qsizetype end = mBuffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (mBuffer.size() > kMaxHeaderBytes)
            fail(431, QStringLiteral("request head too large"));
        return false;
    }
    if (end > kMaxHeaderBytes) {
        fail(431, QStringLiteral("request head too large"));
        return false;
    }
    ServiceHttpRequest parsed;
    if (!parseHead(QByteArrayView(mBuffer).first(end), &parsed))
        return false;
    if (!parsed.header("transfer-encoding").isEmpty()) {
        fail(501, QStringLiteral("transfer encodings are not supported"));
        return false;
    }
    qint64 length = 0;
    const QByteArray lengthText = parsed.header("content-length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            fail(400, QStringLiteral("bad Content-Length"));
            return false;
        }
        if (length > kMaxBodyBytes) {
            fail(413, QStringLiteral("request body too large"));
            return false;
        }
    }
    mBuffer.remove(0, end + 4);
    // The body's buffer holds it whole from the start, so it never grows by moving.
    mBody = mPool ? mPool->take(length) : QByteArray();
    if (mBody.capacity() < length)
        mBody.reserve(length);
    mPending = std::move(parsed);
    mPendingLength = length;
    mHavePending = true;
    return true;
}

bool ServiceHttpParser::next(ServiceHttpRequest *request)
{
    if (failed())
        return false;
    if (!mHavePending && !takeHead())
        return false;
    const qsizetype missing = mPendingLength - mBody.size();
    if (missing > 0 && !mBuffer.isEmpty()) {
        const qsizetype moved = qMin(missing, mBuffer.size());
        mBody.append(mBuffer.constData(), moved);
        mBuffer.remove(0, moved);
    }
    if (mBody.size() < mPendingLength)
        return false;
    mPending.body = std::move(mBody);
    mBody = QByteArray();
    *request = std::move(mPending);
    mPending = ServiceHttpRequest();
    mHavePending = false;
    return true;
}
