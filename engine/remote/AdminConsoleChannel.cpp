#include "engine/remote/AdminConsoleChannel.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLogger.h"
#include "common/network/DomainResponseHandler.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/AdminChannelToken.h"
#include "engine/remote/ConsoleDashboard.h"
#include "engine/remote/ConsoleParentPolicy.h"
#include "engine/remote/ConsoleRegistration.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/PollReply.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/RemoteTrace.h"
#include "common/utility/urlEncode.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kPollPause{20000};

QString profileFile(const char *key, const QString &profile)
{
    const QString path = ZPLocalizedString(QLatin1String(key));
    if (path == QLatin1String(key))
        return {};
    return SystemLocations::expandTildeForProfile(path, profile);
}

QMap<QString, QStringList> registrySubAccounts(const QString &parent)
{
    QMap<QString, QStringList> result;
    const auto registry = UserDS::userDsObject();
    for (const QString &sub : registry->addedSubAccountsForParentAccount(parent)) {
        QStringList profiles = registry->profilesForSubAccount(sub).values();
        profiles.sort();
        result.insert(sub, profiles);
    }
    return result;
}

QString accountStatusText(const QString &profile, const QString &aliveTime)
{
    return ConsoleDashboard::accountStatusOfProfile(profile, profile, aliveTime);
}

// The parent's new token through the sign-in of its first sub-account's first profile.
QString renewParentToken(const QString &parent)
{
    if (!DomainResponseHandler::isValidResponse()) {
        ZPLogger::logDaemonTrace(QStringLiteral("Prxoy Failure:Admin console reset ST failed"));
        return {};
    }
    const auto subs = registrySubAccounts(parent);
    if (subs.isEmpty() || subs.first().isEmpty())
        return {};
    const QVariantMap signIn = LastSignInFile::read(subs.first().first());
    const QString user = signIn.value(QStringLiteral("Username")).toString();
    if (user.isEmpty())
        return {};
    remoteTrace(AdminChannelToken::isParent(user, parent)
                    ? QStringLiteral("Reset server time for admin channel : RemoteLogin User: %1 ").arg(user)
                    : QStringLiteral("Reset server time for admin channel : getNSToken User: %1 ").arg(user));
    return RemoteLoginToken::tokenOf(AdminChannelToken::fetch(user, signIn.value(QStringLiteral("Password")).toString(), parent));
}

} // namespace

AdminConsoleChannel::AdminConsoleChannel(const ChannelParams &params, QString parentAccountName)
    : PollingChannel(params), mParent(std::move(parentAccountName)),
      mClock(ServerTimeClock::Identity{params.userName(), params.profileName(), {}, params.machineID()}, false),
      mMachineName(params.machineName())
{
    mHooks.subAccounts = registrySubAccounts;
    mHooks.applyPolicy = [](const QString &parent, const QString &text) { ConsoleParentPolicy(parent).applyLines(text); };
    mHooks.renewToken = renewParentToken;
    mHooks.accountStatus = accountStatusText;
}

AdminConsoleChannel::~AdminConsoleChannel()
{
    if (mStatusObserver)
        NotificationCenter::defaultCenter().removeObserver(mStatusObserver);
    endLoop();
    invalidateTimers();
}

void AdminConsoleChannel::initializeObervers()
{
    if (mStatusObserver)
        return;
    mStatusObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [this](const Notification &n) { logOperationStatus(n.userInfo); });
}

void AdminConsoleChannel::invalidateTimers()
{
    mRegisterTimer.invalidate();
    mClock.invalidateTimer();
}

void AdminConsoleChannel::adminPropagationServerTime(const QString &token)
{
    mRetryCountForAuthFail = 0;
    mClock.start(urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()));
    registerAdminUser();
    if (!mRegisterTimer.isValid())
        mRegisterTimer.start(mRegisterInterval, [this] { registerAdminUser(); });
}

QString AdminConsoleChannel::policyChannel() const
{
    return escaped(mParent + QStringLiteral("_master_prop_grp"));
}

QString AdminConsoleChannel::startLine() const
{
    return QStringLiteral("AdminConsole channel Start. \t\t\tbrowser: %1 ParentAccount: %2 ").arg(browserId(), mParent);
}

QString AdminConsoleChannel::stopLine() const
{
    return QStringLiteral("Stop AdminConsole Channel. \t\t\tParentAccount: %1").arg(mParent);
}

void AdminConsoleChannel::loopEnded()
{
    if (mStatusObserver)
        NotificationCenter::defaultCenter().removeObserver(std::exchange(mStatusObserver, 0));
    invalidateTimers();
}

QString AdminConsoleChannel::alertItems(const QVariantMap &statusFile)
{
    QSet<qint64> codes;
    for (const char *key : {"AlertsArray", "BackupAlerts"})
        for (const QVariant &code : statusFile.value(QLatin1String(key)).toList())
            codes.insert(code.toLongLong());
    QList<qint64> sorted(codes.begin(), codes.end());
    std::sort(sorted.begin(), sorted.end());
    QString items;
    for (const qint64 code : sorted)
        items += QStringLiteral("<item type=\"%1\" errcode=\"%2\"/>").arg(code / 100).arg(code);
    return items;
}

QString AdminConsoleChannel::registrationBody(const QString &account, const QString &parent, const QVariantMap &fields,
                                              bool isLastActivity)
{
    const auto value = [&fields](const char *key) { return fields.value(QLatin1String(key)).toString(); };
    QString rest = QStringLiteral("pname=%1&hname=%2&nname=%3&mid=%4&at=%5&lbs=%6&st=%7&type=mac&as=%8")
                       .arg(value("pname"), value("hname"), value("nname"), value("mid"), value("at"), value("lbs"),
                            value("st"), value("as"));
    if (isLastActivity)
        rest += QStringLiteral("&la=%1").arg(value("la"));
    rest += QStringLiteral("&ver=vorn004&ct=0");
    return QStringLiteral("?cname=%1&aname=%2&")
               .arg(escaped(ZPUtility::modifyZephaneUserName(account)), escaped(ZPUtility::modifyZephaneUserName(parent))) +
           QString::fromUtf8(QUrl::toPercentEncoding(rest, "=&"));
}

void AdminConsoleChannel::checkMachineName()
{
    const QString current = ZPUtility::machineName();
    std::lock_guard lock(mNameLock);
    if (current == mMachineName)
        return;
    mMachineName = current;
    remoteTrace(QStringLiteral("Machine name changed, updating machine name in account dashboard from admin timer"));
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("reregisterForAccountDashboard"));
}

void AdminConsoleChannel::registerOne(const QString &account, const QString &profile, bool isLastActivity, bool eventLine)
{
    const QString seconds = urlEncode::decrtyptServerTime(serverTime());
    const QString statusPath = profileFile("lastOperationStatus", profile);
    const QVariantMap status = statusPath.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(statusPath, profile);
    const QString lastBackup = status.value(QStringLiteral("LastBackupStatus")).toString();
    const QString alerts = alertItems(status);
    QString machine;
    {
        std::lock_guard lock(mNameLock);
        machine = mMachineName;
    }
    const QVariantMap fields{{QStringLiteral("pname"), profile},
                             {QStringLiteral("hname"), machine},
                             {QStringLiteral("nname"), ConsoleRegistration::computerName(account, profile)},
                             {QStringLiteral("mid"), macId()},
                             {QStringLiteral("at"), mHooks.accountStatus(profile, seconds)},
                             {QStringLiteral("lbs"), lastBackup.isEmpty() ? QStringLiteral(" ") : lastBackup},
                             {QStringLiteral("st"), serverTime()},
                             {QStringLiteral("as"), alerts.isEmpty() ? QStringLiteral(" ") : urlEncode::encodePerRequirement(alerts)},
                             {QStringLiteral("la"), seconds}};
    URLError error;
    post(url(serverIP(), portNo(), QStringLiteral("cdpush")), registrationBody(account, mParent, fields, isLastActivity), &error);
    if (eventLine)
        remoteTrace(QStringLiteral("Update admin dashboard for Event Occurred/Registration . \t\t User: %1 Profile: %2 AliveTime: %3 "
                                   "BackupStatus: %4 alertString: %5 isUserActivity %6")
                        .arg(account, profile, fields.value(QStringLiteral("at")).toString(), lastBackup, alerts)
                        .arg(isLastActivity ? 1 : 0));
    else
        remoteTrace(QStringLiteral("Register to AdminConsole \t\t User: %1 Profile: %2 AliveTime: %3 BackupStatus: %4 machinename: %5")
                        .arg(account, profile, fields.value(QStringLiteral("at")).toString(), lastBackup, machine));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code %1 Register to AdminConsole \t\t User: %2 Profile: %3").arg(error.code()).arg(account, profile));
}

int AdminConsoleChannel::registerAdminUser()
{
    if (stopOperation() || !isRemoteReachability())
        return 0;
    checkMachineName();
    int sent = 0;
    const auto subs = mHooks.subAccounts(mParent);
    for (auto it = subs.cbegin(); it != subs.cend(); ++it)
        for (const QString &profile : it.value()) {
            if (stopOperation())
                return sent;
            registerOne(it.key(), profile, false, false);
            ++sent;
        }
    return sent;
}

void AdminConsoleChannel::registerAdminForUser(const QString &account, const QString &profile, bool isLastActivity)
{
    if (stopOperation() || !isRemoteReachability())
        return;
    checkMachineName();
    registerOne(account, profile, isLastActivity, true);
}

void AdminConsoleChannel::logOperationStatus(const QVariantMap &info)
{
    if (stopOperation() || !isRemoteReachability())
        return;
    const QString account = info.value(QStringLiteral("UserName")).toString();
    const QString profile = info.value(QStringLiteral("ProfileName")).toString();
    const auto subs = mHooks.subAccounts(mParent);
    const bool known = std::any_of(subs.keyBegin(), subs.keyEnd(),
                                   [&](const QString &sub) { return sub.compare(account, Qt::CaseInsensitive) == 0; });
    if (!known && account.compare(mParent, Qt::CaseInsensitive) != 0)
        return;
    // The channel keeps the profile's status and alerts itself: a session of the polling flow
    // keeps no dashboard record, and the parent's dashboard reads them from this file.
    const bool lastActivity = ConsoleDashboard::applyToStatusFile(info, urlEncode::decrtyptServerTime(serverTime()));
    registerAdminForUser(account, profile, lastActivity);
}

void AdminConsoleChannel::resetServerTime()
{
    remoteTrace(QStringLiteral("Admin Channel Reset Server time called due to user Auth failed for parent account %1").arg(mParent));
    const QString token = mHooks.renewToken(mParent);
    if (token.isEmpty())
        return;
    mClock.start(urlEncode::encryptServerTime(urlEncode::decrtyptServerTime(token).toLongLong()));
}

std::chrono::milliseconds AdminConsoleChannel::cycle()
{
    if (!isRemoteReachability())
        return kPollPause;
    URLError error;
    const auto reply = PollReply::read(post(url(serverIP(), portNo(), QStringLiteral("sub")),
                                            QStringLiteral("?cname=%1&seq=1&st=%2").arg(policyChannel(), serverTime()), &error));
    if (error.code() != 0)
        remoteTrace(QStringLiteral("Error code : %1  while polling admin server User: %2 Profile: %3 ")
                        .arg(error.code()).arg(userName(), profileName()));
    if (!reply)
        return kPollPause;
    switch (reply->kind) {
    case PollReply::Kind::Data:
        if (reply->sequence != mSequence) {
            if (const auto text = reply->decoded())
                mHooks.applyPolicy(mParent, *text);
            mSequence = reply->sequence;
        }
        break;
    case PollReply::Kind::Acknowledged:
        mSequence = reply->sequence;
        break;
    case PollReply::Kind::AuthFailed: {
        const qint64 count = ++mRetryCountForAuthFail;
        remoteTrace(QStringLiteral("Admin channel User authentication failed error occurred for parent account : %1, retry count %2")
                        .arg(mParent)
                        .arg(count));
        if (count > 1 && !pause(mAuthFailurePause))
            return kPollPause;
        resetServerTime();
        break;
    }
    default:
        break;
    }
    return kPollPause;
}
