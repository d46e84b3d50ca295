#include "engine/remote/ConsoleComputerDeletion.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/LastSignInFile.h"
#include "engine/remote/RemoteChannelsControl.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/remote/RemoteTrace.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>

#include <atomic>
#include <thread>

namespace {

std::atomic<qint64> gPauseMs{1000};
std::atomic<int> gWaits{10};

QString compact(const QVariantMap &map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// A configured file of the profile, filled with the home folder and the arguments; empty when the
// table has no such key or the profile has no home.
QString profileFile(const QString &key, const QString &profile, const QStringList &arguments = {})
{
    if (ZPLocalizedString(key) == key || SystemLocations::homeDirectoryForProfile(profile).isEmpty())
        return {};
    return QuarvelEngineRunnerServices::profilePath(key, profile, arguments);
}

QString supportFile(const QString &profile, const QString &account, const QString &name)
{
    const QString folder = profileFile(QStringLiteral("ApplicationSupportFolderPath"), profile);
    return folder.isEmpty() || account.isEmpty() ? QString() : folder + QLatin1Char('/') + account + QLatin1Char('/') + name;
}

QVariantMap logoutMessage(const QString &account, const QString &profile)
{
    return {{QStringLiteral("type"), QStringLiteral("logoutOnMachineDelete")},
            {QStringLiteral("data"), QVariantMap{{QStringLiteral("UserName"), account}, {QStringLiteral("Profile"), profile}}}};
}

// The files go only once the account's work on the profile has stopped: a running backup still
// reads its set and its sign-in details.
void removeSettingFilesOnceStopped(const QString &account, const QString &profile, RemoteEngineServices &services)
{
    bool stopped = !services.doesOperationExistForUser(account, profile);
    for (int wait = 0; !stopped && wait < gWaits; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gPauseMs.load()));
        stopped = !services.doesOperationExistForUser(account, profile);
    }
    if (stopped)
        ConsoleComputerDeletion::removeSettingFiles(account, profile, true);
    else
        remoteTrace(QStringLiteral("Operations of User:%1 Profile:%2 still run: its settings stay until the next deletion")
                        .arg(account, profile));
}

} // namespace

std::atomic<qint64> &ConsoleComputerDeletion::sPauseMs = gPauseMs;
std::atomic<int> &ConsoleComputerDeletion::sWaits = gWaits;

int ConsoleComputerDeletion::loginType(const QString &account, const QString &profile)
{
    const QString path = profileFile(QStringLiteral("LoginDetailsFilePath"), profile, {account});
    if (path.isEmpty())
        return 0;
    const QVariantMap details = ProfileFiles::readDictionary(path, profile);
    if (details.value(QStringLiteral("LoginTypeSSO")).toBool())
        return 1;
    if (details.value(QStringLiteral("LoginTypeGoogle")).toBool())
        return 2;
    return 0;
}

bool ConsoleComputerDeletion::saveRemoteManageInfo(const QVariantMap &record)
{
    if (record.isEmpty())
        return false;
    const QString profile = record.value(QStringLiteral("pname")).toString();
    const QString path = profileFile(QStringLiteral("RemoteManageInfoPath"), profile);
    if (path.isEmpty()) {
        remoteTrace(QStringLiteral("Deleted-machine record not kept: no list for profile %1").arg(profile));
        return false;
    }
    // The applications read and clear the list: it stays the user's own file.
    return runWithProfileUserRights(profile, [&] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QuarvelScheduleFile::Lock lock(path);
        const QVariant root = PropertyList::read(path);
        QVariantList list = root.typeId() == QMetaType::QVariantList ? root.toList() : QVariantList();
        // One record per deletion: a repeated command finds the sign-in details gone, so its login
        // type may read otherwise.
        const auto identity = [](QVariantMap entry) {
            entry.remove(QStringLiteral("loginType"));
            return entry;
        };
        for (const QVariant &entry : list)
            if (identity(entry.toMap()) == identity(record))
                return true;
        list.append(record);
        return SafeFile::replace(path, PropertyList::toData(list), 0644);
    });
}

void ConsoleComputerDeletion::removeSettingFiles(const QString &account, const QString &profile, bool withLockFile)
{
    // An account name is a plain name here: it becomes a folder of the profile's paths.
    if (!isOnePathComponent(account))
        return;
    const QStringList removed{profileFile(QStringLiteral("LastUserLoginDetailsFilePath"), profile),
                              profileFile(QStringLiteral("LoginDetailsFilePath"), profile, {account}),
                              supportFile(profile, account, QStringLiteral("backupReferenceFile.plist")),
                              supportFile(profile, account, QStringLiteral("localBackupReferenceFile.plist")),
                              profileFile(QStringLiteral("DedupBackupsetOrder"), profile, {account}),
                              profileFile(QStringLiteral("NetworkBackupsetPath"), profile, {account})};
    const QString expandCollapse = profileFile(QStringLiteral("ExpendCollapse"), profile, {account});
    const QString lockFile = withLockFile ? profileFile(QStringLiteral("lockDetailsPath"), profile, {account}) : QString();
    const QString propagation = profileFile(QStringLiteral("WebsockPropagationDetails"), profile);
    const bool done = runWithProfileUserRights(profile, [&] {
        for (const QString &path : removed)
            if (!path.isEmpty())
                QFile::remove(path);
        if (!expandCollapse.isEmpty()) {
            QVariantMap state = PropertyList::readDictionary(expandCollapse);
            state.insert(QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("NO"));
            state.insert(QStringLiteral("IsExpanded"), QStringLiteral("YES"));
            QDir().mkpath(QFileInfo(expandCollapse).absolutePath());
            SafeFile::replace(expandCollapse, PropertyList::toData(state), 0644);
        }
        if (!lockFile.isEmpty())
            QFile::remove(lockFile);
        if (!propagation.isEmpty() && QFileInfo::exists(propagation)) {
            const QuarvelScheduleFile::Lock lock(propagation);
            QVariantMap stamps = PropertyList::readDictionary(propagation);
            if (stamps.remove(account) > 0)
                SafeFile::replace(propagation, PropertyList::toData(stamps), 0600);
        }
        return true;
    });
    if (!done)
        remoteTrace(QStringLiteral("Settings of User:%1 Profile:%2 not removed: the profile's user is unknown").arg(account, profile));
}

void ConsoleComputerDeletion::deleteForProfile(const QString &account, const QString &profile, const QVariantMap &data,
                                               RemoteEngineServices &services)
{
    if (data.isEmpty())
        return;
    remoteTrace(QStringLiteral("Delete Computer Request handled for User:%1  Profile: %2 Content:%3").arg(account, profile, compact(data)));
    QVariantMap record = data;
    record.insert(QStringLiteral("loginType"), loginType(account, profile));
    saveRemoteManageInfo(record);

    const bool identified = data.contains(QStringLiteral("mid")) && data.contains(QStringLiteral("pname")) &&
                            data.contains(QStringLiteral("hname")) && data.contains(QStringLiteral("cname"));
    if (identified) {
        remoteTrace(QStringLiteral("Stopping and removing connected channel for User:%1 Profile : %2").arg(account, profile));
        services.stopAllOperationsForUser(account, profile);
    } else {
        remoteTrace(QStringLiteral("Delet computer request is not handled for User:%1 Profile : %2").arg(account, profile));
    }
    removeSettingFilesOnceStopped(account, profile, services);

    if (const auto session = UserDS::userDsObject()->connChannelForProfile(profile))
        session->setStopOperation(true);
    UserDS::userDsObject()->removeConnChannelsforProfile(profile);

    ZPUtility::updateTrustInfoForUser(account, 0);
    const QVariantMap logout = logoutMessage(account, profile);
    services.sendToProfile(logout, 1, profile, account, false);
    services.sendToProfile(logout, 1, profile, account, true);
    remoteTrace(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete for user : %1  profile: %2").arg(account, profile));
}

QStringList ConsoleComputerDeletion::getProfileListForUser(const QString &account, RemoteEngineServices &services)
{
    QStringList profiles;
    for (const QString &profile : services.profiles())
        if (!account.isEmpty() && LastSignInFile::read(profile).value(QStringLiteral("Username")).toString() == account)
            profiles.append(profile);
    return profiles;
}

QStringList ConsoleComputerDeletion::endSessionsForUser(const QString &account,
                                                        const std::optional<QStringList> &onlyProfiles)
{
    QStringList profiles;
    const auto sessions = UserDS::userDsObject()->allConnectedChannels();
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it) {
        if (!it.value() || it.value()->userName() != account || (onlyProfiles && !onlyProfiles->contains(it.key())))
            continue;
        profiles.append(it.key());
        it.value()->setStopOperation(true);
        UserDS::userDsObject()->removeConnChannelsforProfile(it.key());
    }
    return profiles;
}

void ConsoleComputerDeletion::removeAllSettingFilesForUser(const QString &account, bool sendLogout, RemoteEngineServices &services,
                                                           const std::optional<QStringList> &onlyProfiles)
{
    if (account.isEmpty())
        return;
    QStringList profiles = endSessionsForUser(account, onlyProfiles);
    for (const QString &profile : profiles)
        remoteTrace(QStringLiteral("Machine deleted from classic view :stopping and removing connected channel for User:%1 in Profile:%2 ")
                        .arg(account, profile));
    if (profiles.isEmpty())
        profiles = getProfileListForUser(account, services);
    if (onlyProfiles) {
        // A peer's message: another user's profile is left as it is, whatever its files name.
        const QStringList named = profiles;
        profiles.clear();
        for (const QString &profile : named) {
            if (onlyProfiles->contains(profile))
                profiles.append(profile);
            else
                remoteTrace(QStringLiteral("Computer deletion for User:%1 leaves Profile:%2: it did not sign in with the account")
                                .arg(account, profile));
        }
    }
    for (const QString &profile : profiles) {
        QVariantMap record{{QStringLiteral("cname"), account},
                           {QStringLiteral("pname"), profile},
                           {QStringLiteral("mid"), ZPUtility::machineIDForRemoteMange()},
                           {QStringLiteral("hname"), ZPUtility::machineName()}};
        record.insert(QStringLiteral("loginType"), loginType(account, profile));
        services.stopContinuousProtectionForUser(account);
        services.stopAllOperationsForUser(account, profile);
        RemoteChannelsControl::instance().stopPropagationChannelforUser(account, profile);
        RemoteChannelsControl::instance().stopAdminChannelForUser(account, profile);
        saveRemoteManageInfo(record);
        removeSettingFilesOnceStopped(account, profile, services);
        ZPUtility::updateTrustInfoForUser(account, 0);
        if (!sendLogout)
            continue;
        services.sendToProfile(logoutMessage(account, profile), 1, profile, account, false);
        services.sendToProfile(logoutMessage(account, profile), 1, profile, account, true);
        remoteTrace(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete from cloud or user : %1  profile: %2")
                        .arg(account, profile));
    }
}

bool ConsoleComputerDeletion::removeAllSettingFilesForUserInBackground(const QString &account, bool sendLogout,
                                                                       const std::optional<QStringList> &onlyProfiles)
{
    const auto services = RemoteEngineServices::installed();
    if (!services)
        return false;
    QThreadPool::globalInstance()->start([services, account, sendLogout, onlyProfiles] {
        removeAllSettingFilesForUser(account, sendLogout, *services, onlyProfiles);
    });
    return true;
}
