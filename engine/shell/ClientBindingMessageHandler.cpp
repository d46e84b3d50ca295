#include "engine/shell/ClientBindingMessageHandler.h"

#include "common/account/ZPUtility.h"
#include "engine/database/DataBaseController.h"
#include "engine/driver/DriverJobServices.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/MachineAdoption.h"
#include "engine/foundation/ProfileCopies.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/FileModes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemErrorText.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/PerAccountRequests.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cerrno>
#include <exception>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tag of the socket layer's writes; it never reaches the wire.
constexpr long kBindingTag = 0;

QString online()
{
    return QStringLiteral("Online");
}

void daemonTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, true);
}

void remoteTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logRemoteTrace(message, true);
}

void dedupTrace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(message, true);
}

// The application sends 1 for a deduplicating account and anything else for a plain one.
AccountType accountTypeSent(const QVariantMap &data)
{
    return data.value(QStringLiteral("userType")).toInt() == 1 ? AccountType::Dedup : AccountType::Plain;
}

QString format(const QString &text, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(text, arguments);
}

QString textOf(const QVariantMap &data, const char *key)
{
    return data.value(QString::fromLatin1(key)).toString();
}

void skipped(const char *what, const QString &user, const QString &profile)
{
    daemonTrace(QStringLiteral("%1 skipped for user %2 profile %3: nothing in this engine provides it")
                    .arg(QString::fromLatin1(what), user, profile));
}

template <typename Hook, typename... Args>
void callHook(const Hook &hook, const char *what, const QString &user, const QString &profile, Args &&...args)
{
    if (!hook) {
        skipped(what, user, profile);
        return;
    }
    hook(std::forward<Args>(args)...);
}

// Work of a handler that must not hold up the main thread; an exception ends only that work.
void runInBackground(const QString &what, std::function<void()> work, int priority = 0)
{
    QThreadPool::globalInstance()->start(
        [what, work = std::move(work)] {
            try {
                work();
            } catch (const std::exception &e) {
                daemonTrace(QStringLiteral("%1 Exception rasied %2").arg(what, QString::fromUtf8(e.what())));
            } catch (...) {
                daemonTrace(QStringLiteral("%1 Exception rasied").arg(what));
            }
        },
        priority);
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The account's machine-wide folder. The account name comes from a client, so it must stay one
// path component.
QString accountFolder(const QString &user)
{
    if (user.isEmpty() || user == QLatin1String(".") || user == QLatin1String("..") ||
        user.contains(QLatin1Char('/')) || user.contains(QChar(0)))
        return {};
    const QString path = withoutTrailingSlash(
        StandardPath::standardize(format(ZPLocalizedString(QStringLiteral("RootUserFolder")), {user})));
    return QFileInfo(path).fileName() == user ? path : QString();
}

// Opens the folder reached from `base` through `components` without following a link on the way.
int openFolderBelow(const QString &base, const QStringList &components)
{
    int fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &component : components) {
        if (fd < 0)
            return -1;
        const int next = ::openat(fd, QFile::encodeName(component).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Removes a plain file of the profile below its home; a link on the way stops it.
void removeProfileFile(const QString &path, const ProfileContext &context)
{
    const QString &home = context.home;
    if (!context.contains(path)) {
        daemonTrace(
            QStringLiteral("Not removing %1: it is not in the home folder of %2").arg(path, context.profile));
        return;
    }
    QStringList components = path.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return;
    const QString name = components.takeLast();
    const int fd = openFolderBelow(home, components);
    if (fd < 0) {
        if (errno != ENOENT)
            daemonTrace(
                QStringLiteral("Not removing %1: a folder on the way is a link or unreadable").arg(path));
        return;
    }
    if (::unlinkat(fd, QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        daemonTrace(QStringLiteral("Could not remove %1: %2").arg(path, SystemErrorText::of(errno)));
    ::close(fd);
}

void writeTo(const std::shared_ptr<LocalMessageSocket> &connection, const QVariantMap &message)
{
    if (connection)
        connection->writeData(UserDS::frameForMessage(message), kBindingTag);
}

QVariantMap messageOf(const QString &type, const QVariant &data)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

void sendLockDetailsRefresh(ZazivurAvevezController &controller, const QString &user)
{
    const QVariantMap data{{QStringLiteral("ChannelType"), QStringLiteral("UpdateLockDetails")},
                           {QStringLiteral("profile"), controller.getConsoleUserName()},
                           {QStringLiteral("UserName"), user},
                           {QStringLiteral("tabType"), QStringLiteral("AllTabs")}};
    controller.sendDataTagToProfileForUser(messageOf(QStringLiteral("RemoteManage"), data), kBindingTag,
                                           QString(), user);
}

void sendResetProfileUser()
{
    UserDS::userDsObject()->sendProfileUserDetailsToMonitors(kBindingTag);
}

void shareProfileFolder(const QString &key, const QString &path, const ProfileContext &context)
{
    if (path.isEmpty()) {
        daemonTrace(QStringLiteral("No folder of %1 to share with profile %2").arg(key, context.profile));
        return;
    }
    if (!ClientBindingMessageHandler::shareFolderWithProfileUser(path, context))
        daemonTrace(
            QStringLiteral("Could not give folder %1 to the user of profile %2").arg(path, context.profile));
}

// Whatever someone else left in a folder the engine takes back (links in the places where root
// writes, files and folders of theirs) goes; nothing is followed.
void removeForeignEntries(int folderFd, const QString &folder)
{
    const int listing = ::dup(folderFd);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    QList<QByteArray> folders;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISLNK(st.st_mode) && st.st_uid == ::geteuid())
            continue;
        if (S_ISDIR(st.st_mode))
            folders.append(name);
        else
            ::unlinkat(folderFd, name.constData(), 0);
    }
    ::closedir(dir);
    for (const QByteArray &name : std::as_const(folders))
        ZPUtility::removeFolder(folder + QLatin1Char('/') + QFile::decodeName(name));
}

// The account's machine-wide folder is the engine's alone (root, owner-only): no profile may put
// anything in the place where root writes. Made when missing; one someone else took is taken back.
void keepEngineAccountFolder(const QString &user)
{
    const QString folder = accountFolder(user);
    if (folder.isEmpty()) {
        daemonTrace(QStringLiteral("No machine-wide folder for an account named \"%1\"").arg(user));
        return;
    }
    // The folder of every account's folder: passed through, never listed, so no user learns which
    // accounts the machine serves (a folder made earlier with a wider mode is narrowed).
    const QString base = QFileInfo(folder).absolutePath();
    if (!FileModes::makeFolder(base, 0711) || !FileModes::setMode(base, 0711))
        return;
    const int parent = openFolderBelow(base, {});
    if (parent < 0)
        return;
    const QByteArray name = QFile::encodeName(QFileInfo(folder).fileName());
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        ::close(parent);
        return;
    }
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (fd < 0) {
        daemonTrace(QStringLiteral("The account folder %1 is a link or cannot be opened").arg(folder));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const bool foreign = st.st_uid != ::geteuid() || st.st_gid != ::getegid();
        if (foreign) {
            daemonTrace(
                QStringLiteral("Taking back the account folder %1 from uid %2").arg(folder).arg(st.st_uid));
            if (::fchown(fd, ::geteuid(), ::getegid()) != 0)
                daemonTrace(QStringLiteral("Could not take back the account folder %1").arg(folder));
        }
        // Ours and owner-only before it is cleared, so nobody can add anything meanwhile.
        if (::fchmod(fd, 0700) == 0 && foreign && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid())
            removeForeignEntries(fd, folder);
    }
    ::close(fd);
}

// What the profile's applications keep of the account is theirs, below the profile's home.
void keepAccountFolders(const ProfileContext &context)
{
    keepEngineAccountFolder(context.user);
    const bool named = !accountFolder(context.user).isEmpty();
    shareProfileFolder(QStringLiteral("ProfileAccountFolderPath"), named ? context.accountFolder : QString(),
                       context);
    ProfileCopies::handAtSignIn(context.user, context.profile);
}

} // namespace

ClientBindingMessageHandler::ClientBindingMessageHandler(ZazivurAvevezController &controller)
    : mController(controller), mClock([] { return QDateTime::currentDateTimeUtc(); })
{
}

void ClientBindingMessageHandler::setHooks(ClientBindingHooks hooks)
{
    mHooks = std::move(hooks);
}

bool ClientBindingMessageHandler::shareFolderWithProfileUser(const QString &path,
                                                             const ProfileContext &context)
{
    const QString folder = withoutTrailingSlash(StandardPath::standardize(path));
    if (!folder.startsWith(QLatin1Char('/')) || folder == QLatin1String("/"))
        return false;
    const QString &home = context.home;
    const QString &profile = context.profile;
    // Only the profile's own folders are handed over; machine-wide ones stay the engine's.
    if (!context.contains(folder))
        return false;
    if (!QuarvelOperationFileAccess::makeFolderBelowHome(folder, context.home, context.owner, 0700))
        return false;
    const QStringList components = folder.mid(home.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const int fd = openFolderBelow(home, components);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    const std::optional<ChildUser> &owner = context.owner;
    if (ok && owner && (st.st_uid == ::geteuid() || st.st_uid == owner->uid)) {
        if (::geteuid() == 0 && (st.st_uid != owner->uid || st.st_gid != owner->gid))
            ok = ::fchown(fd, owner->uid, owner->gid) == 0;
        ok = ok && ::fchmod(fd, 0700) == 0;
    } else if (ok) {
        // Another account's folder, or a profile the machine does not know: it keeps its owner and
        // only loses what others could write.
        daemonTrace(
            QStringLiteral("Folder %1 is not the engine's nor the user's of profile %2; only narrowing it")
                .arg(folder, profile));
        ok = ::fchmod(fd, st.st_mode & 0755) == 0;
    }
    ::close(fd);
    return ok;
}

ClientBindingHooks::LegacyJobState ClientBindingMessageHandler::legacyJobState() const
{
    if (!mHooks.legacyJobState)
        return {};
    return mHooks.legacyJobState();
}

bool ClientBindingMessageHandler::isCDPBackupRunning() const
{
    return mController.driverJob().continuous;
}

void ClientBindingMessageHandler::handlePingMessage(const QVariantMap &data,
                                                    const std::shared_ptr<LocalMessageSocket> &connection)
{
    const QString user = textOf(data, "quarvelUserName");
    const QString profile = textOf(data, "profileName");
    // The echo tells the profile's own monitor; another user's monitor learns nothing of it.
    mController.sendDataTagToProfile(messageOf(QStringLiteral("PingMessage"), QStringLiteral("")),
                                     kBindingTag, profile);
    daemonTrace(format(QStringLiteral("PingMessage Received Registering Client For User : %@ Profile : %@"),
                       {user, profile}));
    UserDS::userDsObject()->addEntryForUser(user, profile, connection, true);
    const ProfileContext context = ProfileContext::make(user, profile);
    shareProfileFolder(QStringLiteral("ApplicationUserFolderPath"),
                       context.profilePath(QStringLiteral("ApplicationUserFolderPath")), context);
    callHook(mHooks.UserpauseState, "UserpauseState", user, profile, user);
    callHook(mHooks.UserRetryState, "UserRetryState", user, profile, user);
    sendProgressForOngoingCoreOperationToUser(mController, user, profile);
    const ClientBindingHooks::LegacyJobState legacy = legacyJobState();
    // Only the monitor of the profile the scheduled job runs for hears of it.
    if (legacy.isRunning && !isCDPBackupRunning() && legacy.currentSchedulerProfile == profile) {
        for (const QVariantMap &message :
             DriverJobServices::scheduleStatusMessages(QStringLiteral("Scheduled Backup is in progress.")))
            mController.sendDataTagToProfile(message, kBindingTag, profile);
    }
    sendResetProfileUser();
    updateEnumerationDisplay(user, profile, true);
    sendLockDetailsRefresh(mController, user);
}

void ClientBindingMessageHandler::handlePingFromMonitor(const QVariantMap &data,
                                                        const std::shared_ptr<LocalMessageSocket> &connection)
{
    const QString user = textOf(data, "quarvelUserName");
    const QString profile = textOf(data, "profileName");
    UserDS::userDsObject()->addEntryForUser(user, profile, connection, false);
    if (data.contains(QStringLiteral("inProgress"))) {
        std::lock_guard lock(mStateMutex);
        mIncompleteInprogress.insert(user + QStringLiteral(": ") + profile,
                                     data.value(QStringLiteral("inProgress")));
    }

    ClientBindingHooks::LegacyJobState legacy = legacyJobState();
    // A scheduled job of another profile is none of this monitor's business.
    if (legacy.currentSchedulerProfile != profile)
        legacy = {};
    const auto progress = [&legacy](const QString &state, const QVariant &progressData) {
        return QVariantMap{{QStringLiteral("type"), QStringLiteral("Progress")},
                           {QStringLiteral("data"), progressData},
                           {QStringLiteral("operation"), legacy.scheduleOpType},
                           {QStringLiteral("State"), state},
                           {QStringLiteral("UserName"), legacy.currentSchedulerUser}};
    };
    if (legacy.isRunning && !legacy.progressStarted && !isCDPBackupRunning())
        writeTo(connection, progress(QStringLiteral("Start"), QStringLiteral("")));
    if (legacy.isPause) {
        const QVariantMap stored = mController.driverJob().pauseData;
        QVariantMap message = stored.isEmpty() ? progress(QStringLiteral("InProgress"), QVariant()) : stored;
        QVariantMap pauseData = stored.value(QStringLiteral("data")).toMap();
        pauseData.insert(QStringLiteral("Pause"), QStringLiteral("pause"));
        message.insert(QStringLiteral("data"), pauseData);
        writeTo(connection, message);
    }

    sendResetProfileUser();
    QVariantMap parked = mController.monitorEnableDisable();
    if (parked.contains(profile)) {
        const QVariant message = parked.take(profile);
        mController.setMonitorEnableDisable(parked);
        if (message.metaType().id() == QMetaType::QVariantMap)
            mController.sendDataTagToProfile(message.toMap(), kBindingTag, profile);
    }
    sendProgressForOngoingCoreOperationToUser(mController, user, profile);
    // The adoption mark is the engine's own file: the monitor learns the state here.
    if (!user.isEmpty())
        writeTo(connection, MachineAdoption::statusMessage(user));
}

void ClientBindingMessageHandler::handleLogout(const QVariantMap &data)
{
    const QString user = textOf(data, "quarvelUserName");
    const QString profile = textOf(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    registry->removeDBManagerForUser(user);
    registry->removeUserOnLogout(user, profile);
    if (const auto requests = mController.messageHandlers().perAccount)
        requests->StopSizeCalculationOfUIDisplay();
    else
        skipped("StopSizeCalculationOfUIDisplay", user, profile);
    if (ZPUtility::isThinClient())
        callHook(mHooks.stopAllOperationsForUser, "stopAllOperationsForUser", user, profile, user, profile);
}

// Signing the account in again on this computer, by hand or automatically, ends its adoption by
// another one; the mark is root's, so the engine removes it for the application.
void ClientBindingMessageHandler::endAdoption(const QString &user)
{
    if (user.isEmpty() || !MachineAdoption::isAdopted(user))
        return;
    if (MachineAdoption::clear(user))
        daemonTrace(format(QStringLiteral("Removed machineAdoptStatus plist of user : %@"), {user}));
    UserDS::userDsObject()->sendToMonitorsOfUser(MachineAdoption::statusMessage(user), kBindingTag, user);
}

void ClientBindingMessageHandler::handleAutoLogin(const QVariantMap &data)
{
    const QString user = textOf(data, "quarvelUserName");
    const QString profile = textOf(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    if (data.contains(QStringLiteral("userType")))
        registry->setUserType(accountTypeSent(data), user);
    daemonTrace(format(QStringLiteral("AutoLogin Received User : %@ Profile : %@"), {user, profile}));
    const ProfileContext context = ProfileContext::make(user, profile);
    endAdoption(user);

    const QString key = format(QStringLiteral("%@_%@"), {user, profile});
    const QDateTime now = mClock();
    bool repeated = false;
    {
        std::lock_guard lock(mStateMutex);
        const QDateTime last = mAutoLoginDetails.value(key).toDateTime();
        // A clock that went back does not make an earlier sign-in recent.
        const qint64 elapsed = last.isValid() ? last.msecsTo(now) : -1;
        repeated = elapsed >= 0 && elapsed <= kAutoLoginRepeatWindowMs;
        if (!repeated)
            mAutoLoginDetails.insert(key, now);
    }
    if (repeated) {
        remoteTrace(format(QStringLiteral("AutoLogin less than 10 seconds found for user %@ profile %@\n"),
                           {user, profile}));
    } else {
        callHook(mHooks.resetRemoteOnLoginForUser, "resetRemoteOnLoginForUser", user, profile, user, profile);
        if (!resetAdminChannelIfServerChanged(context))
            callHook(mHooks.pullLockDetailsForUser, "pullLockDetailsForUser", user, profile, user, profile);
    }

    sendProgressForOngoingCoreOperationToUser(mController, user, profile);
    keepAccountFolders(context);
    const bool lateStart = data.value(QStringLiteral("Time")).toString() != QLatin1String("Second");

    if (registry->isDedupServerForUserName(user)) {
        const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, online());
        if (enumeration && enumeration->isEnumerationProgress())
            callHook(mHooks.sendScanningStatus, "sendScanningStatus", user, profile, online(), profile, user,
                     false, false);
        sendCountsForProfile(user, profile);
        if (!lateStart) {
            callHook(mHooks.sendLastActivityStatusNotificationWithErrorString,
                     "sendLastActivityStatusNotificationWithErrorString", user, profile, QString(), user,
                     profile);
            registry->dbControllerForUser(user, profile);
            return;
        }
        stopCDPWatcherOfOtherAccount(user);
    }

    callHook(mHooks.sendLastActivityStatusNotificationWithErrorString,
             "sendLastActivityStatusNotificationWithErrorString", user, profile, QString(), user, profile);
    registry->dbControllerForUser(user, profile);
    if (lateStart) {
        remoteTrace(
            format(QStringLiteral("Cdp can intialize as autologin not found within 10 secs for user %@ "
                                  "profile %@ Ignore starting CDP\n"),
                   {user, profile}));
        initialiseCDPLater(user, profile);
    }
}

void ClientBindingMessageHandler::handleNormalLogin(const QVariantMap &data)
{
    const QString user = textOf(data, "quarvelUserName");
    const QString profile = textOf(data, "profileName");
    UserDS *registry = UserDS::userDsObject();
    if (data.contains(QStringLiteral("userType"))) {
        AccountType type = accountTypeSent(data);
        if (data.value(QStringLiteral("dedup_enabled")).toBool())
            type = AccountType::DedupDBFetch;
        registry->setUserType(type, user);
    }
    daemonTrace(format(QStringLiteral("NormalLogin Received User : %@ Profile : %@"), {user, profile}));
    // After the type the message brings is recorded: the context carries it down.
    const ProfileContext context = ProfileContext::make(user, profile);

    const auto channel = registry->connChannelForProfile(profile);
    const QString previous = channel ? channel->userName() : QString();
    const bool switched = !previous.isEmpty() && previous != user;
    if (switched)
        callHook(mHooks.stopPropagationChannelforUser, "stopPropagationChannelforUser", previous, profile,
                 previous, profile);
    keepAccountFolders(context);
    // Before the console session is reset, which an adopted account would skip.
    endAdoption(user);
    callHook(mHooks.resetRemoteOnLoginForUser, "resetRemoteOnLoginForUser", user, profile, user, profile);
    if (!previous.isEmpty() && previous == user)
        resetAdminChannelIfServerChanged(context);
    if (previous.isEmpty() || switched) {
        const ClientBindingHooks hooks = mHooks;
        const int wait = mTimings.accountSwitchWaitMs;
        const QString statusFile = context.profilePath(QStringLiteral("lastOperationStatus"));
        const QPointer<ZazivurAvevezController> controller = &mController;
        runInBackground(QStringLiteral("NormalLogin"), [=] {
            if (switched) {
                QThread::msleep(ulong(wait));
                remoteTrace(
                    format(QStringLiteral("Removing last operation status file as account switch observed  "
                                          "previous user : %@ User : %@ Profile : %@"),
                           {previous, user, profile}));
                if (!statusFile.isEmpty())
                    removeProfileFile(statusFile, context);
            }
            callHook(hooks.stopAndStartAdminChannelforUser, "stopAndStartAdminChannelforUser", user, profile,
                     user, profile, previous);
            callHook(hooks.sendLastActivityStatusNotificationWithErrorString,
                     "sendLastActivityStatusNotificationWithErrorString", user, profile, QString(), user,
                     profile);
            if (controller)
                sendLockDetailsRefresh(*controller, user);
        });
    }
    stopCDPWatcherOfOtherAccount(user);

    const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, online());
    const QString enumerationUser = enumeration ? enumeration->userName() : QString();
    const bool dedup =
        context.accountType == AccountType::DedupDBFetch || context.accountType == AccountType::Dedup;
    if (!dedup) {
        if (enumeration && enumerationUser != user) {
            registry->RemoveTimerDataForProfile(profile);
            enumeration->stopEnumeration();
            registry->removeEnumerationControllerForProfile(profile, online());
        }
    } else {
        QVariantMap details = data;
        if (enumeration)
            dedupTrace(format(QStringLiteral("Normal Login loggineduser: %@ in profile:  %@ olduser: %@"),
                              {user, profile, enumerationUser}));
        if (enumeration && enumeration->checksumCreationStatus() == 2) {
            if (const auto database = registry->dbControllerForUser(user, profile))
                database->copyMainDBToCacheDB();
        }
        if (enumeration && enumerationUser != user) {
            registry->RemoveTimerDataForProfile(profile);
            callHook(mHooks.getLastIndexAndUpdate, "getLastIndexAndUpdate", user, profile, user, profile);
        }
        if (enumeration && enumerationUser == user) {
            if (enumeration->isEnumerationProgress())
                callHook(mHooks.sendScanningStatus, "sendScanningStatus", user, profile, online(), profile,
                         user, false, false);
            enumeration->sendCurrentFileCountAndSizeToClient();
        } else {
            details.insert(QStringLiteral("BackupsetType"), online());
            if (const auto messages = mController.messageHandlers().enumeration)
                messages->startEnumeration(details);
            else
                skipped("startEnumeration", user, profile);
            callHook(mHooks.updateUI, "updateUI", user, profile, details);
        }
        const auto syncCheck = mHooks.callForPerformSyncCheck;
        QTimer::singleShot(mTimings.syncCheckDelayMs, &mController, [syncCheck, details, user, profile] {
            runInBackground(
                QStringLiteral("callForPerformSyncCheck"),
                [=] { callHook(syncCheck, "callForPerformSyncCheck", user, profile, details); },
                int(QThread::HighPriority));
        });
    }
    registry->dbControllerForUser(user, profile);
    initialiseCDPLater(user, profile);
}

void ClientBindingMessageHandler::updateEnumerationDisplay(const QString &user, const QString &profile,
                                                           bool forPing)
{
    UserDS *registry = UserDS::userDsObject();
    if (!registry->isDedupServerForUserName(user))
        return;
    const auto enumeration = registry->getEnumerationControllerForProfile(profile, user, online());
    // The windowed application shows no scanning for a walk that continuous backup started.
    if (enumeration && enumeration->userName() == user && enumeration->isEnumerationProgress() &&
        !(forPing && enumeration->isCDPEnumerationRunning()))
        callHook(mHooks.sendScanningStatus, "sendScanningStatus", user, profile, online(), profile, user,
                 false, false);
    sendCountsForProfile(user, profile);
}

void ClientBindingMessageHandler::sendCountsForProfile(const QString &user, const QString &profile)
{
    const auto enumeration =
        UserDS::userDsObject()->getEnumerationControllerForProfile(profile, user, online());
    if (enumeration && enumeration->userName() == user) {
        enumeration->sendCurrentFileCountAndSizeToClient();
        return;
    }
    callHook(mHooks.updateFileDetailsClient, "updateFileDetailsClient", user, profile, profile, user,
             online(), false);
}

bool ClientBindingMessageHandler::resetAdminChannelIfServerChanged(const ProfileContext &context)
{
    const QString &profile = context.profile;
    const QString path = context.profilePath(QStringLiteral("LastUserLoginDetailsFilePath"));
    if (path.isEmpty())
        return false;
    bool found = false;
    const QVariantMap login = ProfileFiles::readDictionary(path, profile, &found);
    if (!found)
        return false;
    if (login.isEmpty()) {
        daemonTrace(QStringLiteral("Could not read the last sign-in details %1").arg(path));
        return false;
    }
    const QString subAccount = login.value(QStringLiteral("QuarvelUsername")).toString();
    if (!mHooks.validateUser) {
        skipped("validateUser", subAccount, profile);
        return false;
    }
    if (!mHooks.validateUser(login))
        return false;
    const QString admin = login.contains(QStringLiteral("ParentAccount"))
                              ? login.value(QStringLiteral("ParentAccount")).toString()
                              : subAccount;
    const QString server = login.contains(QStringLiteral("parent_remote_manage_server_https"))
                               ? login.value(QStringLiteral("parent_remote_manage_server_https")).toString()
                               : login.value(QStringLiteral("remote_manage_server_https")).toString();
    if (!mHooks.hasAdminConsoleOperationOnOtherServer) {
        skipped("adminConsoleQueue", admin, profile);
        return false;
    }
    if (!mHooks.hasAdminConsoleOperationOnOtherServer(admin, server))
        return false;
    const auto reset = mHooks.resetAdminChannelForAdmin;
    runInBackground(QStringLiteral("resetAdminChannelForAdmin"), [reset, admin, subAccount, profile] {
        callHook(reset, "resetAdminChannelForAdmin", admin, profile, admin, subAccount, profile);
    });
    return true;
}

void ClientBindingMessageHandler::stopCDPWatcherOfOtherAccount(const QString &user)
{
    if (!mHooks.cdpWatcherUser)
        return;
    const QString watched = mHooks.cdpWatcherUser();
    if (watched.isEmpty() || watched == user)
        return;
    callHook(mHooks.stopCDPController, "stopCDPController", watched, QString());
}

void ClientBindingMessageHandler::initialiseCDPLater(const QString &user, const QString &profile)
{
    const auto initialise = mHooks.timerCallForInitilazeCDP;
    QTimer::singleShot(mTimings.cdpInitialiseDelayMs, &mController, [initialise, user, profile] {
        try {
            callHook(initialise, "timerCallForInitilazeCDP", user, profile,
                     QVariantMap{{QStringLiteral("UserName"), user}, {QStringLiteral("Profile"), profile}});
        } catch (const std::exception &e) {
            daemonTrace(QStringLiteral("timerCallForInitilazeCDP Exception rasied %1")
                            .arg(QString::fromUtf8(e.what())));
        }
    });
}

void installClientBinding(ZazivurAvevezController &controller, ClientBindingHooks hooks)
{
    auto handler = std::make_shared<ClientBindingMessageHandler>(controller);
    handler->setHooks(std::move(hooks));
    controller.messageHandlers().binding = handler;
}
