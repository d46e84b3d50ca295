#include "engine/remote/ConsoleDashboard.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleAlertCodes.h"
#include "engine/remote/ConsoleOperationStatusFile.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "common/utility/urlEncode.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace {

const QString kUserName = QStringLiteral("UserName");
const QString kProfileName = QStringLiteral("ProfileName");

QString nowOf(const QString &serverTime)
{
    return urlEncode::decrtyptServerTime(serverTime);
}

} // namespace

ConsoleDashboard::ConsoleDashboard(Link link) : mLink(std::move(link)) {}

ConsoleDashboard::~ConsoleDashboard()
{
    stopObserving();
}

QString ConsoleDashboard::accountStatus(const QString &aliveTime, bool keepAlive, bool blocked)
{
    const int digit = (keepAlive ? 0 : 1) + (blocked ? 2 : 0);
    return aliveTime + QLatin1Char('_') + QString::number(digit);
}

QString ConsoleDashboard::accountStatusOfProfile(const QString &profile, const QString &sessionProfile,
                                                 const QString &aliveTime)
{
    const QString key = QStringLiteral("KeepAlive");
    const QString keepAlive =
        ZPLocalizedString(key) != key ? QuarvelEngineRunnerServices::profilePath(key, profile, {}) : QString();
    const bool on = !keepAlive.isEmpty() && QFileInfo::exists(keepAlive);
    const bool blocked = UserDS::userDsObject()->profileBlockStatus().contains(sessionProfile);
    return accountStatus(aliveTime, on, blocked);
}

QVariantMap ConsoleDashboard::record(const ConsoleRegistration::Identity &identity, const QString &serverTime,
                                     const QString &lastBackupStatus, const QString &accountStatus,
                                     const QString &alertText, const std::optional<qint64> &lastActivity)
{
    QVariantMap row{{QStringLiteral("cname"), ZPUtility::modifyZephaneUserName(identity.user)},
                    {QStringLiteral("aname"), ZPUtility::modifyZephaneUserName(identity.parent.isEmpty() ? identity.user
                                                                                                         : identity.parent)},
                    {QStringLiteral("pname"), identity.profile},
                    {QStringLiteral("mid"), identity.macId},
                    {QStringLiteral("ver"), QStringLiteral("vorn006")},
                    {QStringLiteral("hname"), identity.machineName},
                    {QStringLiteral("nname"), identity.computerName},
                    {QStringLiteral("os"), QStringLiteral("mac")},
                    {QStringLiteral("ct"), QStringLiteral("0")},
                    {QStringLiteral("at"), accountStatus},
                    {QStringLiteral("lbs"), lastBackupStatus},
                    {QStringLiteral("st"), serverTime},
                    {QStringLiteral("alert"), alertText.isEmpty() ? QStringLiteral(" ") : alertText}};
    if (lastActivity)
        row.insert(QStringLiteral("la"), QString::number(*lastActivity));
    return row;
}

QString ConsoleDashboard::retryFilePath(const QString &account)
{
    return StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LastBackupStatus")), {account}));
}

bool ConsoleDashboard::concerns(const QVariantMap &info, const QString &user, const QString &profile,
                                const QString &parent, bool networkReachable)
{
    if (!parent.isNull() && parent.isEmpty())
        return false;
    if (!user.isEmpty() && info.value(kUserName).toString() != user && info.value(kProfileName).toString() != profile)
        return false;
    return networkReachable;
}

bool ConsoleDashboard::applyToStatusFile(const QVariantMap &info, const QString &now)
{
    const QString type = info.value(QStringLiteral("Type")).toString();
    ConsoleOperationStatusFile file(info.value(kProfileName).toString());
    if (type == QLatin1String("BackupStatus")) {
        const QVariantMap data = info.value(QStringLiteral("Data")).toMap();
        const QString status = data.value(QStringLiteral("Status")).toString();
        file.recordBackupStatus(now + QLatin1Char('_') + status);
        const int digit = status.left(1).toInt();
        if (digit == 0 || digit == 2)
            file.removeBackupAlerts();
        else if (data.contains(QStringLiteral("AlertString")))
            file.writeBackupAlert(ConsoleAlertCodes::codeForAlert(data.value(QStringLiteral("AlertString")).toString()));
        return true;
    }
    if (type == QLatin1String("RegisterAlerts")) {
        for (const QVariant &element : info.value(QStringLiteral("Data")).toList()) {
            const QVariantMap alert = element.toMap();
            file.writeAlert(ConsoleAlertCodes::codeForAlert(alert.value(QStringLiteral("AlertString")).toString()),
                            alert.value(QStringLiteral("AlertOperation")).toBool());
        }
        return false;
    }
    return type == QLatin1String("LastActivity");
}

bool ConsoleDashboard::update(const QString &status, int progress, bool lastActivity)
{
    const ConsoleRegistration::Identity identity = mLink.identity();
    if (identity.user.isEmpty())
        return false;
    remoteTrace(QStringLiteral("Update backup status in Admin Dashboard for User:%1  : Profile  %2")
                    .arg(ZPUtility::modifyZephaneUserName(identity.user), identity.profile));
    const QString token = mLink.serverTime();
    const QString now = nowOf(token);
    const QString at = accountStatusOfProfile(identity.profile, identity.profile, now);
    const QString alerts = ConsoleAlertCodes::alertListText(ConsoleOperationStatusFile(identity.profile).alertCodes());
    const QVariantMap row =
        record(identity, token, status, at, alerts, lastActivity ? std::optional<qint64>(now.toLongLong()) : std::nullopt);
    std::optional<QVariantMap> reply;
    if (!token.isEmpty())
        reply = SettingsStoreTransport::writeToDB(mLink.storeUrl(), row,
                                                  QStringLiteral("userinformation"), token, 0);
    if (reply) {
        if (progress == kNotice)
            remoteTrace(QStringLiteral("SuccessFully updated last backup status for user : %1").arg(identity.user));
        return true;
    }
    if (progress == kInProgress)
        return false;
    if (progress == kNotice) {
        remoteTrace(QStringLiteral("error while updating last backup for user : %1").arg(identity.user));
        return false;
    }
    // The account's folder is the engine's own: the file waits there for the next retry.
    if (!SafeFile::replace(retryFilePath(identity.user), status.toUtf8(), 0600))
        remoteTrace(QStringLiteral("Last backup status not kept for retry for user : %1").arg(identity.user));
    remoteTrace(QStringLiteral("Could not update Interactive backup status for remote manage"));
    return false;
}

void ConsoleDashboard::updateInBackground(const QString &status, int progress, bool lastActivity)
{
    const std::weak_ptr<ConsoleDashboard> weak = weak_from_this();
    QThreadPool::globalInstance()->start([weak, status, progress, lastActivity] {
        if (const auto dashboard = weak.lock())
            dashboard->update(status, progress, lastActivity);
    });
}

void ConsoleDashboard::updateLastBackupStatus()
{
    const QString user = mLink.identity().user;
    if (user.isEmpty())
        return;
    QFile file(retryFilePath(user));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QString status = QString::fromUtf8(file.read(64 * 1024));
    updateInBackground(status, kNotice, false);
}

void ConsoleDashboard::startObserving()
{
    std::lock_guard lock(mObserverLock);
    if (mObserver)
        return;
    const std::weak_ptr<ConsoleDashboard> weak = weak_from_this();
    mObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [weak](const Notification &notification) {
            if (const auto dashboard = weak.lock())
                dashboard->logOperationStatus(notification.userInfo);
        });
}

void ConsoleDashboard::stopObserving()
{
    NotificationCenter::Token token = 0;
    {
        std::lock_guard lock(mObserverLock);
        token = std::exchange(mObserver, 0);
    }
    if (token)
        NotificationCenter::defaultCenter().removeObserver(token);
}

void ConsoleDashboard::logOperationStatus(const QVariantMap &info)
{
    const ConsoleRegistration::Identity identity = mLink.identity();
    if (identity.user.isEmpty() && identity.profile.isEmpty())
        return;
    if (!concerns(info, identity.user, identity.profile, identity.parent, mLink.networkReachable()))
        return;
    const bool lastActivity = applyToStatusFile(info, nowOf(mLink.serverTime()));
    updateInBackground(QString(), kNotice, lastActivity);
}
