#include "ServiceHttpParser.h"

#include <QUrl>

void ServiceHttpParser::feed(const QByteArray &bytes)
{
    if (!failed())
        mBuffer += bytes;
}

void ServiceHttpParser::fail(int status, const QString &why)
{
    mError = why;
    mErrorStatus = status;
    mBuffer.clear();
}

bool ServiceHttpParser::parseHead(const QByteArray &head, ServiceHttpRequest *request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first.at(2).startsWith("HTTP/1.")) {
        fail(400, QStringLiteral("malformed request line"));
        return false;
    }
    request->method = first.at(0);
    const QUrl url = QUrl::fromEncoded("http://localhost" + first.at(1));
    if (!url.isValid() || !first.at(1).startsWith('/')) {
        fail(400, QStringLiteral("malformed request target"));
        return false;
    }
    request->path = url.path(QUrl::FullyDecoded);
    request->query = QUrlQuery(url.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, QStringLiteral("malformed header line"));
            return false;
        }
        request->headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return true;
}

bool ServiceHttpParser::next(ServiceHttpRequest *request)
{
    if (failed())
        return false;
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
    if (!parseHead(mBuffer.left(end), &parsed))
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
    const qsizetype bodyStart = end + 4;
    if (mBuffer.size() - bodyStart < length)
        return false;
    parsed.body = mBuffer.mid(bodyStart, length);
    mBuffer.remove(0, bodyStart + length);
    *request = std::move(parsed);
    return true;
}
