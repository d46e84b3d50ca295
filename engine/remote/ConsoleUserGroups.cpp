#include "remote/ConsoleUserGroups.h"

#include "categories/ZephaneExtension.h"
#include "foundation/ProfileFiles.h"
#include "foundation/ProfileUserRights.h"
#include "platform/PropertyList.h"
#include "platform/SafeFile.h"
#include "platform/ZPLocalizedString.h"
#include "remote/RemoteTrace.h"
#include "remote/SessionHttpCall.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace {

const QString kLastCall = QStringLiteral("lastTimeApiCalled");

QString groupsUrl()
{
    QString host = ZPLocalizedString(QStringLiteral("AccountWebServerURL"));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/quarvel/viewjsp/UserGroups.jsp");
}

} // namespace

bool ConsoleUserGroups::isDue(const QString &callInfoPath, const QString &profile, const QDateTime &now)
{
    bool found = false;
    const QVariantMap record = ProfileFiles::readDictionary(callInfoPath, profile, &found);
    if (!found)
        return true;
    const QDateTime last = record.value(kLastCall).toDateTime();
    return !last.isValid() || last.secsTo(now) >= 3600;
}

std::optional<QSet<QString>> ConsoleUserGroups::fetch(const QString &account, const QString &scrambledPassword)
{
    const QString body = QStringLiteral("uid=%1&pwd=%2")
                             .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account),
                                  stringByAddingRFC3875PercentEscapesUsingEncodingForKey(decryptedString(scrambledPassword)));
    URLError error;
    const std::optional<QJsonValue> reply = SessionHttpCall::httpsCall(groupsUrl(), body, &error);
    if (!reply || !reply->isObject() || !reply->toObject().contains(QStringLiteral("grps"))) {
        remoteTrace(QStringLiteral("User groups not fetched for User: %1 Reason: %2").arg(account, error.localizedDescription()));
        return std::nullopt;
    }
    QSet<QString> groups;
    for (const QString &name : reply->toObject().value(QStringLiteral("grps")).toString().split(QLatin1Char(',')))
        if (!name.trimmed().isEmpty())
            groups.insert(name.trimmed());
    return groups;
}

void ConsoleUserGroups::recordCall(const QString &callInfoPath, const QString &profile, const QDateTime &now)
{
    if (callInfoPath.isEmpty())
        return;
    runWithProfileUserRights(profile, [&] {
        QDir().mkpath(QFileInfo(callInfoPath).absolutePath());
        return SafeFile::replace(callInfoPath, PropertyList::toData(QVariantMap{{kLastCall, now}}), 0600);
    });
}
