#include "engine/remote/ConsoleRegistration.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "common/utility/ZPUtilityBase.h"

namespace {
constexpr int kMultiplePCStateFilePath = EngineCatalogueFile::MultiplePCStateFilePath;

QString holder(const ConsoleRegistration::Identity &identity)
{
    return identity.parent.isEmpty() ? identity.user : identity.parent;
}

} // namespace

QVariantMap ConsoleRegistration::record(const Identity &identity)
{
    return {{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(identity.user)},
            {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(holder(identity))},
            {QStringLiteral("pname"), identity.profile},
            {QStringLiteral("mid"), identity.macId},
            {QStringLiteral("ver"), QStringLiteral("vorn006")},
            {QStringLiteral("hname"), identity.machineName},
            {QStringLiteral("nname"), identity.computerName},
            {QStringLiteral("os"), QStringLiteral("mac")},
            {QStringLiteral("ct"), QStringLiteral("0")},
            {QStringLiteral("alert"), QString()},
            {QStringLiteral("la"), QString()},
            {QStringLiteral("sf"), QString()},
            {QStringLiteral("dk"), QString()},
            {QStringLiteral("blc"), QString()},
            {QStringLiteral("status"), QStringLiteral("1")},
            {QStringLiteral("AddField4"), QStringLiteral("0")},
            {QStringLiteral("appname"), applicationName()}};
}

QVariantMap ConsoleRegistration::record(const Identity &identity, bool disabled)
{
    QVariantMap row = record(identity);
    row.insert(QStringLiteral("dk"), disabled ? QStringLiteral("1") : QStringLiteral("0"));
    return row;
}

QString ConsoleRegistration::applicationName()
{
    if (ZPUtilityBase::applicationName() == QLatin1String("Quarvel"))
        return {};
    QString full = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    full.remove(QLatin1Char(' '));
    return full + QStringLiteral("forMac");
}

QVariantMap ConsoleRegistration::withStoreAdditions(const QVariantMap &given, const Identity &identity)
{
    if (given.contains(QStringLiteral("appver")))
        return given;
    QVariantMap row = given;
    const QVariantMap info =
        PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    row.insert(QStringLiteral("appver"), QStringLiteral("%1_%2").arg(info.value(QStringLiteral("CFBundleVersion")).toString(),
                                                                      info.value(QStringLiteral("ReleaseDate")).toString()));
    row.insert(QStringLiteral("lip"), ZPUtility::getIPAddress());
    row.insert(QStringLiteral("hip"), QString());
    row.insert(QStringLiteral("AddField4"), QStringLiteral("0"));
    row.insert(QStringLiteral("dedup"), ZPUtility::isRealDedupUser(identity.user, identity.profile) ? QStringLiteral("yes")
                                                                                                     : QStringLiteral("no"));
    row.insert(QStringLiteral("appname"), applicationName());
    return row;
}

QVariantMap ConsoleRegistration::statusRequest(const QString &user, const QString &parent, const QString &profile,
                                               const QString &macId)
{
    return {{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(user)},
            {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(parent.isEmpty() ? user : parent)},
            {QStringLiteral("pname"), profile},
            {QStringLiteral("mid"), macId},
            {QStringLiteral("operation"), QStringLiteral("pkey")}};
}

bool ConsoleRegistration::registerWithStore(const Identity &identity, const QString &server, const QString &port,
                                            const QString &serverTime, const QVariantMap &given)
{
    remoteTrace(QStringLiteral("Register MAC with Appname: %1").arg(applicationName()));
    const QVariantMap row = withStoreAdditions(given.isEmpty() ? record(identity) : given, identity);
    QVariantMap content = row;
    content.insert(QStringLiteral("pname"), identity.profile);
    content.insert(QStringLiteral("mid"), identity.macId);
    const auto reply = SettingsStoreTransport::writeToDB(
        RemoteConnectionFormat::storeSocketUrl(server, port, identity.user, identity.parent), content,
        QStringLiteral("userinformation"), serverTime, true);
    const bool accepted = reply && reply->value(QStringLiteral("status")).toString() == QLatin1String("success");
    if (!accepted)
        remoteTrace(QStringLiteral("Registration of this computer not stored User: %1 Profile: %2").arg(identity.user, identity.profile));
    ZPUtility::removeMachineDeleteEntryForUser(identity.user, identity.profile);
    const auto status = getAccountStatusUsingWebSocketConnection(identity, server, port, serverTime);
    remoteTrace(QStringLiteral("read from userinformation table %1 User: %2 Profile: %3")
                    .arg(status ? QStringLiteral("%1 record(s)").arg(status->value(QStringLiteral("content")).toList().size())
                                : QStringLiteral("no reply"),
                         identity.user, identity.profile));
    return accepted;
}

std::optional<QVariantMap>
ConsoleRegistration::getAccountStatusUsingWebSocketConnection(const Identity &identity, const QString &server,
                                                              const QString &port, const QString &serverTime)
{
    return SettingsStoreTransport::readFromDB(RemoteConnectionFormat::storeSocketUrl(server, port, identity.user, identity.parent),
                                              statusRequest(identity.user, identity.parent, identity.profile, identity.macId),
                                              QStringLiteral("userinformation"), serverTime, true);
}

QString ConsoleRegistration::computerName(const QString &user, const QString &profile)
{
    engine::EngineSupportFileManager files;
    files.setUserName(user);
    files.setQuarvelUserName(user);
    files.setProfileName(profile);
    const QString name = ProfileComputerState::read(profile, files.pathForApplicationFile(kMultiplePCStateFilePath))
                             .storedName(user)
                             .value_or(QString());
    return name.isEmpty() ? ZPUtility::machineName() : name;
}
