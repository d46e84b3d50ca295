#include "monitor/shell/MonitorNotificationFetch.h"

#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/network/DomainResponseHandler.h"
#include "common/network/ProxyController.h"
#include "common/network/URLConnection.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/script/ZephaneEventsXMLParser.h"

#include <QUrl>

namespace {

const QString kScript = QStringLiteral("/cgi-bin/get_desktop_notification.cgi");

struct ItemCollector : ZephaneEventsXMLParserDelegate {
    QVariantList items;
    QString error;
    bool data = false;
    void parsedData(const QVariantMap &) override { data = true; }
    void parsedListingOutput(const QVariantList &list) override { items = list; }
    void parseError(const QString &description, const QByteArray &) override { error = description; }
};

std::optional<QByteArray> post(const QUrl &url, const QByteArray &body, QString *why)
{
    URLRequest request(url);
    request.setHTTPMethod(QStringLiteral("POST"));
    request.setValue(ZPUtility::getUserAgent(), QStringLiteral("User-Agent"));
    request.setValue(QStringLiteral("application/x-www-form-urlencoded"), QStringLiteral("Content-Type"));
    request.setHTTPBody(body);
    URLConnection connection(request);
    if (const auto credentials = ProxyController::wrapperCredentials())
        connection.SetUserName(credentials->userName, credentials->password);
    URLResponse response;
    URLError error;
    std::optional<QByteArray> reply = connection.sendSynchronousRequest(request, &response, &error);
    if (!reply || response.statusCode() != 200) {
        *why = response.isNull() ? error.localizedDescription()
                                 : QStringLiteral("status %1").arg(response.statusCode());
        return std::nullopt;
    }
    return reply;
}

QImage picture(const QString &address, const QSize &size, const QStringList &hosts)
{
    const QUrl url(address.trimmed());
    if (!url.isValid() || url.scheme() != QLatin1String("https") ||
        !hosts.contains(url.host(), Qt::CaseInsensitive))
        return {};
    URLRequest request(url);
    URLConnection connection(request);
    URLResponse response;
    URLError error;
    const std::optional<QByteArray> data = connection.sendSynchronousRequest(request, &response, &error);
    if (!data || response.statusCode() != 200)
        return {};
    const QImage image = QImage::fromData(*data);
    return image.isNull() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

qint64 MonitorNotificationFetch::secondsUntilDue(const QString &stampPath, const QDateTime &now)
{
    const QVariant stamp = PropertyList::read(stampPath);
    if (stamp.typeId() != QMetaType::QDateTime || !stamp.toDateTime().isValid())
        return 0;
    const qint64 since = stamp.toDateTime().secsTo(now);
    if (since / 3600 >= 24)
        return 0;
    return since > 0 ? kDaySeconds - since : kDaySeconds;
}

bool MonitorNotificationFetch::writeStamp(const QString &stampPath, const QDateTime &now)
{
    return PropertyList::write(stampPath, now);
}

MonitorNotificationFetch::Reply MonitorNotificationFetch::fetch(const QString &account,
                                                                const QString &password,
                                                                const QStringList &pictureHosts)
{
    Reply reply;
    if (!DomainResponseHandler::isValidResponse()) {
        reply.trace << QStringLiteral("Proxy Failure: Parse Error Called");
        return reply;
    }
    QUrl url(ZPLocalizedString(QStringLiteral("AccountServerURL")));
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        reply.trace << QStringLiteral("Desktop notification: the account server %1 is not an HTTPS address")
                           .arg(url.toString());
        reply.badAddress = true;
        return reply;
    }
    url.setPath(kScript);
    reply.sent = true;
    // Both values escaped: a password holding "&" or "=" must not add fields.
    const QByteArray body =
        (QStringLiteral("username=") + stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account) +
         QStringLiteral("&password=") + stringByAddingRFC3875PercentEscapesUsingEncodingForKey(password))
            .toUtf8();
    QString why;
    const std::optional<QByteArray> data = post(url, body, &why);
    if (!data) {
        reply.trace << QStringLiteral("Desktop notification call failed: %1").arg(why);
        return reply;
    }
    ZephaneEventsXMLParser parser;
    ItemCollector collector;
    parser.setDelegate(&collector);
    parser.parseXMLFile(*data);
    if (collector.data)
        reply.trace << QStringLiteral("ZephaneEventsXMLParser: parsedData Called");
    if (!collector.error.isEmpty())
        reply.trace << QStringLiteral("ZephaneEventsXMLParser: Parse Error Called");
    reply.items = collector.items;
    if (reply.items.size() < 3)
        return reply;
    for (const QVariant &item : std::as_const(reply.items)) {
        const QVariantMap entry = item.toMap();
        const QString name = entry.isEmpty() ? QString() : entry.firstKey();
        if (name != QLatin1String("LHS_IMG") && name != QLatin1String("Button_IMG"))
            continue;
        const QSize size = name == QLatin1String("LHS_IMG") ? QSize(120, 182) : QSize(298, 70);
        const QImage image = picture(entry.value(name).toString(), size, pictureHosts);
        if (!image.isNull())
            reply.pictures.insert(name, image);
    }
    return reply;
}
