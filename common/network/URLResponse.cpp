#include "common/network/URLResponse.h"

URLResponse::URLResponse(const QUrl &url, int statusCode, QList<QPair<QByteArray, QByteArray>> headers)
    : mUrl(url), mStatusCode(statusCode), mHeaders(std::move(headers))
{
}

QByteArray URLResponse::valueForHTTPHeaderField(const QByteArray &field) const
{
    for (const auto &header : mHeaders)
        if (header.first.compare(field, Qt::CaseInsensitive) == 0)
            return header.second;
    return {};
}
