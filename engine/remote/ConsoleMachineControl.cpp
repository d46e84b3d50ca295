#include "engine/remote/ConsoleMachineControl.h"

#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/ConsoleItemLine.h"
#include "engine/remote/ConsoleRemoteInstall.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/ZPUtilityBase.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

QVariantMap requestOf(const QVariant &content)
{
    if (content.typeId() == QMetaType::QString)
        return ConsoleItemLine::attributes(content.toString()).value_or(QVariantMap());
    return content.toMap();
}

bool isOne(const QVariantMap &request, const char *key)
{
    return request.value(QLatin1String(key)).toString() == QLatin1String("1");
}

QString compact(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

ConsoleMachineControl::StartStop ConsoleMachineControl::readStartStop(const QVariant &content)
{
    const QVariantMap request = requestOf(content);
    StartStop parsed;
    parsed.block = isOne(request, "block") || isOne(request, "blc");
    parsed.disable = isOne(request, "disable") || isOne(request, "dk");
    parsed.install = request.value(QStringLiteral("cmd")).toString() == QLatin1String("install") ||
                     request.contains(QStringLiteral("install"));
    return parsed;
}

QVariantMap ConsoleMachineControl::softwareUpdateRequest(const QVariant &content)
{
    if (content.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantMap first = content.toList().value(0).toMap();
    if (!first.contains(QStringLiteral("install")))
        return {};
    QVariantMap install = first.value(QStringLiteral("install")).toMap();
    const QStringList machines = install.value(QStringLiteral("machines")).toString().split(QLatin1Char(','));
    if (machines.first().isEmpty()) {
        remoteTrace(QStringLiteral("machine list: %1").arg(machines.join(QLatin1Char(','))));
        remoteTrace(QStringLiteral("First Machine: %1").arg(machines.first()));
        return {};
    }
    install.insert(QStringLiteral("typeofinstall"), QStringLiteral("SoftwareUpdate"));
    return install;
}

void ConsoleMachineControl::startStopChannel(const QVariant &content)
{
    const QVariantMap update = softwareUpdateRequest(content);
    if (update.value(QStringLiteral("typeofinstall")).toString() == QLatin1String("SoftwareUpdate")) {
        processMachineInfoForInstall(update);
        return;
    }
    // An array that held no computer for the update is not a start/stop request either.
    if (content.typeId() == QMetaType::QVariantList)
        return;
    startStopParseData(content);
}

void ConsoleMachineControl::startStopParseData(const QVariant &content)
{
    const StartStop request = readStartStop(content);
    const QString profile = mSession.profileName();
    const QString account = mSession.userName();
    QVariantMap data{{QStringLiteral("profile"), profile},
                     {QStringLiteral("ChannelType"), QStringLiteral("StartStop")},
                     {QStringLiteral("disable"), request.disable},
                     {QStringLiteral("block"), request.block}};
    const auto services = RemoteEngineServices::installed();
    if (request.block) {
        // A blocked computer is no longer a trusted device of the account for two-step sign-in.
        ZPUtilityBase::updateTrustInfoForUser(account, 0);
        data.insert(QStringLiteral("loginStatus"), QStringLiteral("Logout"));
        blockProfile(profile);
        UserDS::userDsObject()->blockForProfile(profile, true, account);
    }
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("RemoteManage")}, {QStringLiteral("data"), data}};
    if (services) {
        if (request.block)
            services->sendToProfile(message, 1, profile, account, false);
        services->sendToProfile(message, 1, profile, account, true);
    }
    remoteTrace(QStringLiteral("StartStop channel. sending msg to client: %1 \t\t\tbrowser: %2 User: %3 Profile: %4")
                    .arg(compact(message))
                    .arg(mSession.connectedBrowsersCount())
                    .arg(account, profile));
    if (request.disable) {
        // Switched off until the console or the account switches it on again; the socket ends with it.
        mSession.disableFromConsole();
        // The polling flow also polls the account's propagated policy; that stops with it.
        if (mSession.shouldFollowPollingFlow())
            PropagationChannels::instance().stopForUser(account);
        NotificationCenter::defaultCenter().postNotification(QStringLiteral("logOperationStatus"), nullptr,
                                                             {{QStringLiteral("UserName"), account},
                                                              {QStringLiteral("ProfileName"), profile},
                                                              {QStringLiteral("Type"), QStringLiteral("LastActivity")}});
    }
    if (request.install)
        executeInstallOperation();
}

void ConsoleMachineControl::blockProfile(const QString &profile)
{
    const QString path =
        SystemLocations::expandTildeForProfile(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    // The file is the user's: read and written with the user's rights, its mode kept.
    const bool done = runWithProfileUserRights(profile, [&] {
        struct stat info {};
        if (lstat(path.toLocal8Bit().constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return true;
        QVariantMap details = PropertyList::readDictionary(path);
        if (details.isEmpty())
            return true;
        details.insert(QStringLiteral("RememberDetails"), 0);
        return SafeFile::replace(path, PropertyList::toData(details), info.st_mode & 0777);
    });
    if (!done)
        remoteTrace(QStringLiteral("Blocked profile %1: its sign-in file was not changed").arg(profile));
}

bool ConsoleMachineControl::processMachineInfoForInstall(const QVariantMap &request)
{
    const QString info = compact(request);
    const QVariant value = request.value(QStringLiteral("value"));
    bool isNumber = false;
    if (value.toInt(&isNumber) != 1 || !isNumber) {
        remoteTrace(QStringLiteral("Softe Update value is zero"));
        remoteTrace(QStringLiteral("Software Update Info dictionary: %1").arg(info));
        return false;
    }
    if (!request.contains(QStringLiteral("machines"))) {
        remoteTrace(QStringLiteral("Software Update machine list not found"));
        remoteTrace(QStringLiteral("Software Update Info dictionary: %1").arg(info));
        return false;
    }
    const QStringList machines = request.value(QStringLiteral("machines")).toString().split(QLatin1Char(','));
    const QString mine = mSession.macID() + QLatin1Char('_') + mSession.machineName();
    if (!mSession.macID().isEmpty() && machines.contains(mine)) {
        remoteTrace(QStringLiteral("Software Update machine match found"));
        executeInstallOperation();
        return true;
    }
    remoteTrace(QStringLiteral("Software Update machine list %1").arg(machines.join(QLatin1Char(','))));
    remoteTrace(QStringLiteral("Software update unique name:%1").arg(mine));
    remoteTrace(QStringLiteral("Software Update Info dictionary: %1").arg(info));
    return false;
}

void ConsoleMachineControl::executeInstallOperation()
{
    // The console user's monitor takes the update; without one it finds the request file later.
    ConsoleRemoteInstall::handOff(mSession.profileName(), false);
}
