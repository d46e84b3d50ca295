#include "engine/remote/ConsoleSessionStarter.h"

#include "engine/foundation/MachineAdoption.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleAccountStatus.h"
#include "engine/remote/ConsoleAdoption.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/PropagatedDataPull.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

const QString kServerKey = QStringLiteral("remote_manage_server_https");

enum class Road { EngineStart, Reset, Enable };

std::atomic<bool> gDeferred{false};
std::atomic<std::chrono::milliseconds::rep> gReplacePause{10000};

// One reset at a time, so two sign-ins in a row never leave two sessions for a profile.
std::mutex &resetLock()
{
    static std::mutex lock;
    return lock;
}

bool adopted(const QString &account)
{
    return MachineAdoption::isAdopted(account);
}

QString businessName(const QVariantMap &signIn)
{
    const auto services = RemoteEngineServices::installed();
    const bool business = services ? services->validateUser(signIn) : signIn.contains(QStringLiteral("ParentAccount"));
    if (!business)
        return {};
    const QString parent = signIn.value(QStringLiteral("ParentAccount")).toString();
    return parent.isEmpty() ? signIn.value(QStringLiteral("Username")).toString() : parent;
}

void stopProfileSession(const QString &profile, Road road)
{
    UserDS *registry = UserDS::userDsObject();
    const auto previous = registry->connChannelForProfile(profile);
    if (!previous)
        return;
    if (road == Road::Reset)
        remoteTrace(QStringLiteral("resetRemoteForUser stopping and removing previous connected channel"));
    previous->setStopOperation(true);
    registry->removeConnChannelsforProfile(profile);
    std::this_thread::sleep_for(std::chrono::milliseconds(gReplacePause.load()));
}

std::shared_ptr<ConsoleSession> createConnectedChannelWithInfo(const QVariantMap &record)
{
    const auto session = ConsoleSession::create();
    UserDS::userDsObject()->addConnChannel(session, record.value(QStringLiteral("profileName")).toString());
    session->setParams(record);
    // A bucket this computer took over: the console learns it and its settings come here. Then
    // the web-socket flow's start gives the store the profile's settings, schedules, cleanup
    // settings and logs, those taken over among them.
    if (session->isRemoteAccessStarted()) {
        ConsoleAdoption(session).pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
        if (!session->shouldFollowPollingFlow())
            session->queueInitialItems(false);
    }
    if (!record.value(QStringLiteral("parentName")).toString().isEmpty())
        ConsoleAccountStatus::sendAlertStatusOnOverInstallation(record.value(QStringLiteral("userName")).toString(),
                                                                record.value(QStringLiteral("profileName")).toString());
    return session;
}

void uploadFirstData(const QString &profile)
{
    const auto session = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    if (!session)
        return;
    session->addLogChangesToPersistentQueue();
    session->updatePersistentStorage(false);
}

// The status record as its log lines show it.
QString describe(const QVariantMap &record)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact));
}

struct Outcome {
    std::shared_ptr<ConsoleSession> session;
    bool endPass = false;
};

// Steps common to the three roads, after the token was fetched.
Outcome startProfile(Road road, const QString &given, const QString &profile, const QVariantMap &signIn,
                     const std::optional<QJsonValue> &tokenReply, const QSet<QString> &groups)
{
    const QString fileAccount = signIn.value(QStringLiteral("Username")).toString();
    const QString account = road == Road::EngineStart ? fileAccount : given;
    const QString server = signIn.value(kServerKey).toString();
    const QString token = RemoteLoginToken::tokenOf(tokenReply);
    const QString macId = ZPUtility::machineIDForRemoteMange();
    if (server.isEmpty()) {
        remoteTrace((road == Road::Reset ? QStringLiteral("Remote Manage server  not found (is new flow ) for user %1 profile %2")
                                         : QStringLiteral("Remote Manage server not found (is new flow ) for user %1 profile %2"))
                        .arg(fileAccount, profile));
        return {};
    }
    const bool polling = ZPUtility::shouldFollowPollingFlowForUser(fileAccount, profile);
    bool disabled = false;
    if (polling) {
        if (road != Road::Enable)
            disabled = !ConsoleAccountStatus::checkPolling(token, account, profile, macId, server);
        remoteTrace(QStringLiteral("Computer is not deleted for User:%1  Profile: %2 dic:%3").arg(account, profile, QStringLiteral("(null)")));
        PropagatedDataPull::pullPropagationDataForUser(account, server, token, profile,
                                                       PollingChannel::defaultPoster());
    } else {
        const QVariantMap record = ConsoleAccountStatus::checkUsingStore(
            token, account, profile, macId, server, signIn.value(QStringLiteral("ParentAccount")).toString());
        // Enabling always starts an enabled session, whatever the console still holds.
        disabled = road != Road::Enable && ConsoleAccountStatus::isDisabledIn(record);
        const QString dic = describe(record);
        if (record.value(QStringLiteral("AddField4")).toInt() != 0) {
            remoteTrace((road == Road::EngineStart
                             ? QStringLiteral("Computer has been deleted from the Dashboard for User:%1  Profile: %2  dic:%3")
                             : QStringLiteral("Computer has been deleted from the Dashboard for User:%1  Profile: %2 dic:%3 "))
                            .arg(account, profile, dic));
            if (!ZPUtility::isMachineDeletedForUser(account, profile)) {
                QVariantMap data;
                for (const char *key : {"aname", "cname", "hname", "mid", "pname"})
                    data.insert(QLatin1String(key), record.value(QLatin1String(key)).toString());
                const QString who = road == Road::EngineStart ? fileAccount : data.value(QStringLiteral("cname")).toString();
                if (const auto services = RemoteEngineServices::installed())
                    services->stopAllOperationOnMachineDelete(who, profile, data);
                else
                    remoteTrace(QStringLiteral("Computer deleted from the console: no engine to stop its work User: %1").arg(who));
                return {};
            }
        } else {
            remoteTrace((road == Road::Reset ? QStringLiteral("Computer is not deleted for User:%1  Profile: %2 dic:%3 ")
                                             : QStringLiteral("Computer is not deleted for User:%1  Profile: %2 dic:%3"))
                            .arg(account, profile, dic));
        }
    }
    const QString business = businessName(signIn);
    if (road == Road::EngineStart) {
        const auto current = UserDS::userDsObject()->connChannelForProfile(profile);
        if (current && current->userName() == fileAccount) {
            remoteTrace(QStringLiteral("ConnectedChannel already created for user %1 profile %2").arg(fileAccount, profile));
            if (!business.isEmpty()) {
                ConsoleAccountStatus::sendAlertStatusOnOverInstallation(fileAccount, profile);
                ConsoleAccountStatus::sendLastActivityStatus(QString(), fileAccount, profile);
            }
            return {nullptr, true};
        }
    }
    if (!polling && !token.isEmpty())
        PropagatedDataPull::fromStore(account, business.isEmpty() ? account : business, server, token, profile, !business.isEmpty());
    const auto value = [&](const QString &key) { return signIn.contains(key) ? signIn.value(key) : QVariant(); };
    QVariantMap record = ConsoleSessionStarter::sessionParameters(
        {{QStringLiteral("userName"), fileAccount},
         {QStringLiteral("profileName"), profile},
         {kServerKey, value(kServerKey)},
         {QStringLiteral("passwd"), value(QStringLiteral("Password"))},
         {QStringLiteral("disableState"), disabled},
         {QStringLiteral("parentName"), business.toLower()},
         {QStringLiteral("RemoteServerTime"), token.isEmpty() ? QVariant() : QVariant(token)}});
    if (!groups.isEmpty()) {
        QVariantList list;
        for (const QString &group : groups)
            list.append(group);
        record.insert(QStringLiteral("currentgroups"), list);
    }
    Outcome outcome;
    outcome.session = createConnectedChannelWithInfo(record);
    uploadFirstData(profile);
    return outcome;
}

std::shared_ptr<ConsoleSession> replace(Road road, const QString &account, const QString &profile)
{
    QSet<QString> groups;
    if (const auto old = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile)))
        if (road == Road::Reset && old->userName() == account && old->profileName() == profile)
            groups = old->groupNames();
    stopProfileSession(profile, road);
    const QVariantMap signIn = ConsoleSessionStarter::lastSignIn(profile);
    if (!signIn.value(QStringLiteral("isVorn")).toBool())
        return nullptr;
    const QString fileAccount = signIn.value(QStringLiteral("Username")).toString();
    // Only the account signed in on the profile gets its session there.
    if (fileAccount.compare(account, Qt::CaseInsensitive) != 0) {
        remoteTrace(QStringLiteral("No session: user %1 is not the one signed in on profile %2").arg(account, profile));
        return nullptr;
    }
    if (adopted(fileAccount)) {
        ZPLogger::logDaemonTrace(road == Road::Reset
                                     ? QStringLiteral("Machine adopted. Hence, not reset the  remote manage for user : %1 ").arg(fileAccount)
                                     : QStringLiteral("Machine adopted. Hence, not enabled the remote manage for user : %1 ").arg(fileAccount));
        return nullptr;
    }
    std::optional<QJsonValue> reply;
    try {
        reply = RemoteLoginToken::fetchWithRetry(fileAccount, profile);
    } catch (const std::exception &e) {
        remoteTrace((road == Road::Reset ? QStringLiteral("Getting exception while fetching ST for remote access on login,etc.. \t\t\tUser: %1 Profile: %2 Reason: %3")
                                         : QStringLiteral("Getting exception while fetching ST for remote access on enabling remote. \t\t\tUser: %1 Profile: %2 Reason: %3"))
                        .arg(fileAccount, profile, QString::fromUtf8(e.what())));
    }
    return startProfile(road, account, profile, signIn, reply, groups).session;
}

} // namespace

std::atomic<std::chrono::milliseconds::rep> &ConsoleSessionStarter::sReplacePause = gReplacePause;

QVariantMap ConsoleSessionStarter::lastSignIn(const QString &profile)
{
    return LastSignInFile::read(profile);
}

QString ConsoleSessionStarter::businessNameOf(const QVariantMap &signIn)
{
    return businessName(signIn);
}

bool ConsoleSessionStarter::isAdopted(const QString &account)
{
    return adopted(account);
}

QVariantMap ConsoleSessionStarter::sessionParameters(const QList<QPair<QString, QVariant>> &ordered)
{
    QVariantMap record;
    for (const auto &[key, value] : ordered) {
        if (!value.isValid() || value.isNull())
            break;
        record.insert(key, value);
    }
    return record;
}

bool ConsoleSessionStarter::restartGuardAllowsStart(const QString &recordPath, const QDateTime &now)
{
    const QDateTime last = PropertyList::readDictionary(recordPath).value(QStringLiteral("lastTimeDaemonStarted")).toDateTime();
    if (last.isValid() && last.secsTo(now) <= 120)
        return false;
    QDir().mkpath(QFileInfo(recordPath).absolutePath());
    SafeFile::replace(recordPath, PropertyList::toData(QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), now}}), 0644);
    return true;
}

bool ConsoleSessionStarter::isDaemonStartedWithin5mins()
{
    return gDeferred;
}

bool ConsoleSessionStarter::recordEngineStart()
{
    gDeferred = false;
    const QString recordPath = ZPLocalizedString(QStringLiteral("RemoteLoginCount"));
    if (recordPath != QLatin1String("RemoteLoginCount") && !restartGuardAllowsStart(recordPath)) {
        gDeferred = true;
        remoteTrace(QStringLiteral("Daemon restarted within  2 mins."));
        remoteTrace(QStringLiteral("Skipping Remote Manage due to Daemon Quit within  2 mins."));
        return false;
    }
    return true;
}

void ConsoleSessionStarter::startRemoteManage(const QStringList &profiles)
{
    for (const QString &profile : profiles) {
        const QVariantMap signIn = lastSignIn(profile);
        if (!signIn.value(QStringLiteral("isVorn")).toBool())
            continue;
        const QString account = signIn.value(QStringLiteral("Username")).toString();
        if (adopted(account)) {
            ZPLogger::logDaemonTrace(QStringLiteral("Machine adopted. Hence, not started remote manage for user : %1 ").arg(account));
            continue;
        }
        if (gDeferred)
            continue;
        std::optional<QJsonValue> reply;
        try {
            reply = RemoteLoginToken::fetchWithRetry(account, profile);
        } catch (const std::exception &e) {
            remoteTrace(QStringLiteral("Getting exception while fetching ST for remote access on daemon start. \t\t\tUser: %1 Profile: %2 Reason: %3")
                            .arg(account, profile, QString::fromUtf8(e.what())));
        }
        if (startProfile(Road::EngineStart, account, profile, signIn, reply, {}).endPass)
            break;
    }
}

void ConsoleSessionStarter::startRemoteMangeAdminPostSkipping(const QStringList &profiles, const AfterReset &afterReset)
{
    remoteTrace(gDeferred ? QStringLiteral("Resetting isDaemonStartedWithin5mins to NO for login script call ")
                          : QStringLiteral("Restarting all remote and admin channel after notifiaction fallback mechanism"));
    gDeferred = false;
    remoteTrace(QStringLiteral("Resetting isDaemonStartedWithin5mins to NO for login script call "));
    for (const QString &profile : profiles) {
        const QVariantMap signIn = lastSignIn(profile);
        if (!signIn.value(QStringLiteral("isVorn")).toBool())
            continue;
        const QString account = signIn.value(QStringLiteral("Username")).toString();
        if (adopted(account)) {
            ZPLogger::logDaemonTrace(QStringLiteral("Machine adopted. Hence, not started Remote manage Admin post skip  for user : %1 ").arg(account));
            continue;
        }
        resetRemoteForUser(account, profile);
        if (afterReset)
            afterReset(account, profile);
    }
}

void ConsoleSessionStarter::resetRemoteOnLogin(const QString &account, const QString &profile)
{
    const auto current = UserDS::userDsObject()->connChannelForProfile(profile);
    if (current && current->userName() == account) {
        if (lastSignIn(profile).value(kServerKey).toString() == current->serverIP()) {
            // The session stays; a bucket this sign-in took over still reaches the console.
            if (const auto session = std::dynamic_pointer_cast<ConsoleSession>(current);
                session && session->isRemoteAccessStarted())
                ConsoleAdoption(session).pushDeviceInfoAndPullAllSettingsOnBucketAdoption();
            return;
        }
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser %1 profile %2\n").arg(account, profile));
        // The account's propagation channel polls the old server: the new session starts its own.
        PropagationChannels::instance().stopForUser(account);
    } else {
        remoteTrace(QStringLiteral("resetRemoteOnLoginForUser (Different User Case On normal login) %1 profile %2\n")
                        .arg(account, profile));
    }
    resetRemoteForUser(account, profile);
}

std::shared_ptr<ConsoleSession> ConsoleSessionStarter::resetRemoteForUser(const QString &account, const QString &profile)
{
    std::lock_guard guard(resetLock());
    return replace(Road::Reset, account, profile);
}

std::shared_ptr<ConsoleSession> ConsoleSessionStarter::enableRemoteForUser(const QString &account, const QString &profile)
{
    return replace(Road::Enable, account, profile);
}
