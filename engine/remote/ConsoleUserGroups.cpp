#include "engine/remote/ConsoleUserGroups.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/ConsoleWebApplicationServer.h"
#include "common/platform/BuiltInSecrets.h"
#include "common/utility/URLComponentCipher.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kLastCall = QStringLiteral("lastTimeApiCalled");

// A value protected under the shared key, fresh random bytes for each.
QString protectedValue(const QString &text)
{
    return URLComponentCipher::encrypt(ZPUtilityBase::randomDataOfLength(16), text, BuiltInSecrets::urlComponentKey());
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

std::optional<QSet<QString>> ConsoleUserGroups::fetch(const QString &account, const QString &scrambledPassword,
                                                      const QString &profile)
{
    remoteTrace(QStringLiteral("Get group name for User: %1 Profile: %2").arg(account, profile));
    QString body;
    try {
        // The password and the account travel protected; the plain name only addresses the call.
        body = QStringLiteral("uname=%1&pwd=%2&auth=%3")
                   .arg(stringByAddingRFC3875PercentEscapesUsingEncodingForKey(account),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(protectedValue(decryptedString(scrambledPassword))),
                        stringByAddingRFC3875PercentEscapesUsingEncodingForKey(protectedValue(account)));
    } catch (const std::exception &e) {
        // No random bytes, no call: a predictable first block would give the value away.
        remoteTrace(QStringLiteral("User groups not fetched for User: %1 Reason: %2").arg(account, QString::fromUtf8(e.what())));
        return std::nullopt;
    }
    URLError error;
    const std::optional<QByteArray> reply =
        ConsoleWebApplicationServer::call(QStringLiteral("/remote/websock/user_groups?"), body.toUtf8(), &error);
    if (!reply) {
        remoteTrace(error.isNull() ? QStringLiteral("Proxy Failure:get group name failed")
                                   : QStringLiteral("User groups not fetched for User: %1 Reason: %2").arg(account, error.localizedDescription()));
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(*reply, &parse);
    if (parse.error != QJsonParseError::NoError) {
        remoteTrace(QStringLiteral("User groups reply not read: error %1 User: %2 Profile: %3")
                        .arg(int(parse.error))
                        .arg(account, profile));
        return std::nullopt;
    }
    const QJsonValue grps = document.object().value(QStringLiteral("grps"));
    // Only a text is a group list; anything else leaves the groups as they are.
    if (!grps.isString())
        return std::nullopt;
    QSet<QString> groups;
    for (const QString &name : grps.toString().split(QLatin1Char(',')))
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
