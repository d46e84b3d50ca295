#include "common/network/URLRequest.h"

URLRequest::URLRequest(const QUrl &url, double timeoutInterval) : mUrl(url)
{
    setTimeoutInterval(timeoutInterval);
}

void URLRequest::setTimeoutInterval(double seconds)
{
    mTimeout = seconds > 0 ? seconds : kDefaultTimeoutInterval;
}

void URLRequest::setValue(const QString &value, const QString &field)
{
    mHeaders.removeIf([&field](const QPair<QString, QString> &h) {
        return h.first.compare(field, Qt::CaseInsensitive) == 0;
    });
    mHeaders.append({field, value});
}

void URLRequest::addValue(const QString &value, const QString &field)
{
    for (auto &header : mHeaders) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            header.second += QLatin1Char(',') + value;
            return;
        }
    }
    mHeaders.append({field, value});
}
