#include "engine/remote/RemoteConnectionFormat.h"

#include <algorithm>
#include <cmath>

#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

namespace {

QString setting(const char *key, const QString &fallback)
{
    const QString name = QLatin1String(key);
    const QString value = ZPLocalizedString(name);
    return value.isEmpty() || value == name ? fallback : value;
}

QString lowerKeepingNull(const QString &text)
{
    return text.isNull() ? QString() : text.toLower();
}

} // namespace

QString RemoteConnectionFormat::clientIdentifier()
{
    return QStringLiteral("7c3e91a0d45b");
}

QString RemoteConnectionFormat::pathEscape()
{
    return QStringLiteral("5F2A9E7C1B4D");
}

QString RemoteConnectionFormat::pathSegment(const QString &text)
{
    return ZPUtilityBase::getBase64EncodedStringFromString(text).replace(QLatin1Char('/'), pathEscape());
}

QString RemoteConnectionFormat::serverPort()
{
    return setting("RemoteManagePort", QStringLiteral("443"));
}

QString RemoteConnectionFormat::origin()
{
    return setting("WebSiteURL", QString());
}

QString RemoteConnectionFormat::sessionSocketUrl(const QString &server, const QString &port, const QString &user,
                                                 const QString &parent, const QString &machineId,
                                                 const QString &profile)
{
    const QString lowerUser = user.toLower();
    const QString lowerParent = lowerKeepingNull(parent);
    const QString account = !lowerParent.isEmpty() && lowerParent != lowerUser
                                ? pathSegment(lowerParent) + QLatin1Char('/') + pathSegment(lowerUser)
                                : pathSegment(lowerUser);
    return QStringLiteral("wss://%1:%2/ws/vornnotify/%3/%4/")
        .arg(server, port, account, pathSegment(machineId + QLatin1Char('_') + profile));
}

QString RemoteConnectionFormat::storeSocketUrl(const QString &server, const QString &port, const QString &user,
                                               const QString &parent, bool propagation, HolderCase holderCase)
{
    const QString holder = parent.isEmpty() ? user : parent;
    const QString account = holderCase == HolderCase::AsGiven ? holder : holder.toLower();
    return QStringLiteral("wss://%1:%2/ws/vornnotifydb/%3/%4")
        .arg(server, port, pathSegment(account), propagation ? QStringLiteral("prop/") : QString());
}

RemoteConnectionFormat::Headers RemoteConnectionFormat::sessionHeaders(const QString &user, const QString &parent,
                                                                       const QString &profile,
                                                                       const QString &machineId,
                                                                       const QString &serverTime)
{
    const QString cname = user.toLower();
    const QString lowerParent = lowerKeepingNull(parent);
    const QString aname = lowerParent.isEmpty() ? cname : lowerParent;
    Headers headers{{"client", clientIdentifier().toUtf8()},
                    {"cname", cname.toUtf8()},
                    {"pname", profile.toUtf8()},
                    {"aname", aname.toUtf8()},
                    {"mid", machineId.toUtf8()},
                    {"anameb64", pathSegment(aname).toUtf8()}};
    if (!serverTime.isEmpty())
        headers.append({"st", serverTime.toUtf8()});
    if (lowerParent.isNull() || (!lowerParent.isEmpty() && lowerParent != cname))
        headers.append({"cnameb64", cname.toUtf8().toBase64()});
    return headers;
}

double RemoteConnectionFormat::pingIntervalForTimeout(double timeoutSeconds)
{
    // The server's figure becomes a timer's milliseconds: a day at most, and 3 s for no number.
    constexpr double kLongest = 24 * 3600;
    if (!std::isfinite(timeoutSeconds))
        return 3;
    return timeoutSeconds > 2 ? std::min(timeoutSeconds - 2, kLongest) : 3;
}

QString RemoteConnectionFormat::travellingDeviceId(const QString &deviceId)
{
    // Concatenated, not formatted: "%1" followed by the suffix's "6" would read as "%16".
    return QStringLiteral("0r4t") + deviceId + QStringLiteral("6m9p");
}
