#include "remote/ConsoleRegistration.h"

#include "account/ZPUtility.h"
#include "foundation/QVSupportFileManager.h"
#include "platform/PropertyList.h"
#include "remote/DBReadWriteWebSocketConnection.h"
#include "remote/RemoteConnectionFormat.h"
#include "remote/RemoteTrace.h"
#include "utility/urlEncode.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kMultiplePCStateFilePath = 25;
} // namespace

QVariantMap ConsoleRegistration::record(const Identity &identity, bool disabled)
{
    const QString aname = identity.parent.isEmpty() ? identity.user : identity.parent;
    return {{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(identity.user)},
            {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(aname)},
            {QStringLiteral("pname"), identity.profile},
            {QStringLiteral("mid"), identity.macId},
            {QStringLiteral("ver"), QStringLiteral("vorn006")},
            {QStringLiteral("hname"), identity.machineName},
            {QStringLiteral("nname"), identity.computerName},
            {QStringLiteral("os"), QStringLiteral("mac")},
            {QStringLiteral("ct"), QStringLiteral("0")},
            {QStringLiteral("alert"), QString()},
            {QStringLiteral("dk"), disabled ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("blc"), QString()},
            {QStringLiteral("la"), QString()},
            {QStringLiteral("sf"), QString()},
            {QStringLiteral("status"), QStringLiteral("1")}};
}

bool ConsoleRegistration::registerWithStore(const Identity &identity, const QString &server, const QString &port,
                                            const QString &serverTime, const QVariantMap &given)
{
    const QVariantMap row = given.isEmpty() ? record(identity, false) : given;
    DBReadWriteWebSocketConnection insert;
    insert.setOperationType(DBReadWriteWebSocketConnection::Insert);
    insert.setDbTableName(QStringLiteral("devices"));
    insert.setContent({{QStringLiteral("cname"), row.value(QStringLiteral("cname"))},
                       {QStringLiteral("aname"), row.value(QStringLiteral("aname"))},
                       {QStringLiteral("pname"), identity.profile},
                       {QStringLiteral("mid"), identity.macId},
                       {QStringLiteral("content"), QVariantList{row}}});
    URLError error;
    const auto reply = insert.sendSynchronousRequestWithURL(
        RemoteConnectionFormat::storeSocketUrl(server, port, identity.user, identity.parent), serverTime, &error);
    bool accepted = false;
    if (reply) {
        const QVariantMap answer =
            QJsonDocument::fromJson(urlEncode::base64DecodeString(*reply).value_or(QByteArray())).object().toVariantMap();
        accepted = answer.value(QStringLiteral("status")).toString() == QLatin1String("success");
    }
    if (!accepted)
        remoteTrace(QStringLiteral("Registration of this computer not stored (code %1) User: %2 Profile: %3")
                        .arg(reply ? 0 : error.code())
                        .arg(identity.user, identity.profile));
    ZPUtility::removeMachineDeleteEntryForUser(identity.user, identity.profile);
    return accepted;
}

QString ConsoleRegistration::computerName(const QString &user, const QString &profile)
{
    engine::QVSupportFileManager files;
    files.setUserName(user);
    files.setQuarvelUserName(user);
    files.setProfileName(profile);
    const QVariantMap state = PropertyList::readDictionary(files.pathForApplicationFile(kMultiplePCStateFilePath));
    const QString name = state.value(user).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
    return name.isEmpty() ? ZPUtility::machineName() : name;
}
