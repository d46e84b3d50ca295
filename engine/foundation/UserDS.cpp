#include "engine/foundation/UserDS.h"
#include "engine/foundation/UserDSPrivate.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileComputerState.h"

#include "common/account/ClientUser.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/foundation/ArchiveCleanupController.h"
#include "engine/foundation/ArchiveCleanupDBRecreateController.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/LocalQBDBQueueWrapper.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/QVServerDatabaseUpdater.h"
#include "engine/foundation/QuarvelDBManager.h"
#include "engine/foundation/ThumbnailOperationManager.h"
#include "engine/foundation/VornOperationController.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "engine/foundation/TimerData.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/account/ZPUtility.h"

#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

#include <exception>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(message, false);
}

QString format(const QString &value, const QVariantList &arguments)
{
    return ZPLoggerSupport::stringWithFormat(value, arguments);
}

QString configuredFormat(const char *key, const QVariantList &arguments)
{
    return StandardPath::expandTilde(format(ZPLocalizedString(QString::fromLatin1(key)), arguments));
}

QString joined(const QString &first, const QString &second)
{
    return first + QLatin1Char('_') + second;
}

// A neighbour's object made by its factory; a failing or missing factory answers nothing.
template <typename Result, typename Factory, typename... Args>
std::shared_ptr<Result> make(const Factory &factory, const char *what, Args &&...args)
{
    if (!factory) {
        trace(QStringLiteral("No factory set for %1").arg(QLatin1String(what)));
        return nullptr;
    }
    try {
        return factory(std::forward<Args>(args)...);
    } catch (const std::exception &e) {
        trace(QStringLiteral("Exception rasied while making %1: %2")
                  .arg(QLatin1String(what), QString::fromUtf8(e.what())));
    } catch (...) {
        trace(QStringLiteral("Exception rasied while making %1").arg(QLatin1String(what)));
    }
    return nullptr;
}

} // namespace

UserDS *UserDS::userDsObject()
{
    static UserDS *const instance = new UserDS; // made once, under the static's own lock; never freed
    return instance;
}

UserDS::UserDS() : d(std::make_unique<State>())
{
    // The drives' listings take the form of the account's type, which only the registry knows.
    LocalQVDatabaseWrapper::setDedupAccountLookup(
        [this](const QString &account) { return isDedupServerForUserName(account); });
}

// ---- Factories ----

// The database, mirror and updater factories drop the objects the previous factory made, so each
// account's next request gets one of the new kind (and of the paths in force then).
void UserDS::setDatabaseControllerFactory(DatabaseControllerFactory factory)
{
    d->set(d->databaseControllerFactory, std::move(factory));
    // Released outside the lock: their ends wait for queued work that may ask the registry.
    decltype(d->databaseControllers) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->databaseControllers);
    }
}

void UserDS::setServerDatabaseControllerFactory(ServerDatabaseControllerFactory factory)
{
    d->set(d->serverDatabaseControllerFactory, std::move(factory));
    // Released outside the lock: their ends wait for queued work that may ask the registry.
    decltype(d->serverDatabaseControllers) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->serverDatabaseControllers);
    }
}

void UserDS::setServerDatabaseUpdaterFactory(ServerDatabaseUpdaterFactory factory)
{
    d->set(d->serverDatabaseUpdaterFactory, std::move(factory));
    // Released outside the lock: their ends wait for queued work that may ask the registry.
    decltype(d->databaseUpdaters) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->databaseUpdaters);
    }
}

void UserDS::setLocalQBDBQueueWrapperFactory(LocalQBDBQueueWrapperFactory factory)
{
    d->set(d->localQBDBQueueWrapperFactory, std::move(factory));
}

void UserDS::setDBManagerFactory(DBManagerFactory factory)
{
    d->set(d->dbManagerFactory, std::move(factory));
    // As with the thumbnail queues: every account gets a manager of the new kind.
    decltype(d->onlineListingManagers) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->onlineListingManagers);
    }
}

void UserDS::setLocalDBManagerFactory(LocalDBManagerFactory factory)
{
    d->set(d->localDBManagerFactory, std::move(factory));
    decltype(d->localListingManagers) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->localListingManagers);
    }
}

void UserDS::setThumbnailManagerFactory(ThumbnailManagerFactory factory)
{
    d->set(d->thumbnailManagerFactory, std::move(factory));
    // Queues of the previous factory go, so every account gets one of the new kind; released
    // outside the lock, as their batches may still ask the registry.
    decltype(d->thumbnailManagers) previous;
    {
        std::lock_guard lock(d->tables);
        previous.swap(d->thumbnailManagers);
    }
}

void UserDS::setArchiveCleanupControllerFactory(ArchiveCleanupControllerFactory factory)
{
    d->set(d->archiveCleanupControllerFactory, std::move(factory));
}

void UserDS::setTimerDataFactory(TimerDataFactory factory)
{
    d->set(d->timerDataFactory, std::move(factory));
}

void UserDS::setNotificationPoster(NotificationPoster poster)
{
    d->set(d->notificationPoster, std::move(poster));
}

void UserDS::setEnumerationStateReader(EnumerationStateReader reader)
{
    d->set(d->enumerationStateReader, std::move(reader));
}

// ---- Sockets and messages ----

void UserDS::addEntryForUser(const QString &user, const QString &profile, const SocketPtr &socket,
                             bool isClient)
{
    if (socket && !socket->mayActForProfile(profile)) {
        trace(QStringLiteral("Refusing to bind socket with port %1 to profile %2: it belongs to another user")
                  .arg(socket->localPort())
                  .arg(profile));
        return;
    }
    if (isClient && socket)
        trace(QStringLiteral("Adding client socket for profile %1 with port %2")
                  .arg(profile)
                  .arg(socket->localPort()));
    std::lock_guard lock(d->tables);
    d->profileUser.insert(profile, user);
    QList<SocketPtr> &bound = isClient ? d->clientSockets[profile] : d->monitorSockets[profile];
    if (socket && !bound.contains(socket))
        bound.append(socket);
    if (isClient)
        d->profilesOfUser[user].insert(profile);
}

void UserDS::removeUserOnLogout(const QString &, const QString &profile)
{
    {
        std::lock_guard lock(d->tables);
        d->clientSockets.remove(profile);
    }
    trace(QStringLiteral("Removing client socket for profile %1 on logout").arg(profile));
}

QByteArray UserDS::frameForMessage(const QVariantMap &message)
{
    const QByteArray json = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(json.size()), frame.data());
    return frame + json;
}

void UserDS::writeFrame(const QList<SocketPtr> &targets, const QByteArray &json, long tag)
{
    if (targets.isEmpty())
        return;
    // One write per frame: a connection queues each write whole, so frames of concurrent
    // senders cannot interleave on it.
    QByteArray frame(8, '\0');
    qToLittleEndian<quint64>(quint64(json.size()), frame.data());
    frame += json;
    for (const SocketPtr &socket : targets)
        socket->writeData(frame, tag);
}

QString UserDS::profileNamedInMessage(const QVariantMap &message)
{
    // Only the operation records' own key: "profile" in other messages names the console user.
    static const QStringList keys{QStringLiteral("profileName"), QStringLiteral("ProfileName")};
    const QVariantMap data = message.value(QStringLiteral("data")).toMap();
    for (const QVariantMap *level : {&message, &data}) {
        for (const QString &key : keys) {
            const QString value = level->value(key).toString();
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

void UserDS::sendDataTagToProfileForUser(const QVariantMap &message, long tag, const QString &profile,
                                         const QString &user)
{
    const QByteArray json = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
    QList<SocketPtr> targets;
    if (profile.isNull()) {
        const QString named = profileNamedInMessage(message);
        if (named.isEmpty()) {
            targets = socketsForAllClientsWithUser(user);
        } else {
            std::lock_guard lock(d->tables);
            if (d->profileUser.value(named) == user)
                targets = d->clientSockets.value(named);
        }
    } else {
        const QString console = ZPUtility::currentConsoleUserName();
        const QString named = profileNamedInMessage(message);
        std::lock_guard lock(d->tables);
        if (!console.isNull() && (named.isEmpty() || named == console) && d->profileUser.contains(console) &&
            d->profileUser.value(console) == user) {
            targets = d->clientSockets.value(console);
        }
    }
    writeFrame(targets, json, tag);
}

void UserDS::sendDataTagToProfile(const QVariantMap &message, long tag, const QString &profile)
{
    const QByteArray json = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
    QList<SocketPtr> targets;
    const QString named = profileNamedInMessage(message);
    if (profile.isNull() && named.isEmpty()) {
        targets = socketsForAllMonitors();
    } else if (!profile.isNull() && !named.isEmpty() && named != profile) {
        // Addressed to one profile's monitor but about another profile: nobody's to see.
    } else {
        targets = socketsOnProfile(profile.isNull() ? named : profile, false);
    }
    writeFrame(targets, json, tag);
}

void UserDS::sendProfileUserDetailsToMonitors(long tag)
{
    QList<QPair<SocketPtr, QVariantMap>> messages;
    {
        std::lock_guard lock(d->tables);
        for (auto it = d->monitorSockets.cbegin(); it != d->monitorSockets.cend(); ++it) {
            QVariantMap own;
            if (d->profileUser.contains(it.key()))
                own.insert(it.key(), d->profileUser.value(it.key()));
            for (const SocketPtr &socket : it.value())
                messages.append(
                    {socket, QVariantMap{{QStringLiteral("type"), QStringLiteral("ResetProfileUser")},
                                         {QStringLiteral("data"), own}}});
        }
    }
    for (const auto &[socket, message] : std::as_const(messages))
        writeFrame({socket}, QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact), tag);
}

void UserDS::sendToMonitorsOfUser(const QVariantMap &message, long tag, const QString &user)
{
    QList<SocketPtr> targets;
    {
        std::lock_guard lock(d->tables);
        for (auto it = d->profileUser.cbegin(); it != d->profileUser.cend(); ++it)
            if (it.value() == user)
                targets += d->monitorSockets.value(it.key());
    }
    writeFrame(targets, QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact), tag);
}

QList<UserDS::SocketPtr> UserDS::socketsForAllMonitors() const
{
    std::lock_guard lock(d->tables);
    QList<SocketPtr> sockets;
    for (const QList<SocketPtr> &bound : std::as_const(d->monitorSockets))
        sockets += bound;
    return sockets;
}

QList<UserDS::SocketPtr> UserDS::socketsForAllClientsWithUser(const QString &user) const
{
    std::lock_guard lock(d->tables);
    QList<SocketPtr> sockets;
    for (auto it = d->profileUser.cbegin(); it != d->profileUser.cend(); ++it) {
        if (it.value() != user)
            continue;
        for (const SocketPtr &socket : d->clientSockets.value(it.key()))
            if (!sockets.contains(socket))
                sockets.append(socket);
    }
    return sockets;
}

UserDS::SocketPtr UserDS::socketOnProfile(const QString &profile) const
{
    std::lock_guard lock(d->tables);
    return d->clientSockets.value(profile).value(d->clientSockets.value(profile).size() - 1);
}

UserDS::SocketPtr UserDS::MonitorSocketOnProfile(const QString &profile) const
{
    std::lock_guard lock(d->tables);
    return d->monitorSockets.value(profile).value(d->monitorSockets.value(profile).size() - 1);
}

QList<UserDS::SocketPtr> UserDS::socketsOnProfile(const QString &profile, bool isClient) const
{
    std::lock_guard lock(d->tables);
    return isClient ? d->clientSockets.value(profile) : d->monitorSockets.value(profile);
}

void UserDS::removeSocket(const SocketPtr &socket)
{
    std::lock_guard lock(d->tables);
    for (auto *table : {&d->clientSockets, &d->monitorSockets}) {
        for (auto it = table->begin(); it != table->end();) {
            it->removeAll(socket);
            it = it->isEmpty() ? table->erase(it) : std::next(it);
        }
    }
}

QString UserDS::userLoggedInProfile(const QString &profile) const
{
    std::lock_guard lock(d->tables);
    return d->profileUser.value(profile);
}

QSet<QString> UserDS::profilesForUser(const QString &user) const
{
    std::lock_guard lock(d->tables);
    return d->profilesOfUser.value(user);
}

QVariantMap UserDS::getProfileUserDetails() const
{
    std::lock_guard lock(d->tables);
    QVariantMap details;
    for (auto it = d->profileUser.cbegin(); it != d->profileUser.cend(); ++it)
        details.insert(it.key(), it.value());
    return details;
}

// ---- Account type and account files ----

std::optional<AccountType> UserDS::cachedUserType(const QString &user) const
{
    std::lock_guard lock(d->tables);
    const auto it = d->accountTypes.constFind(user);
    if (it == d->accountTypes.cend())
        return std::nullopt;
    return it.value();
}

void UserDS::storeUserType(AccountType type, const QString &user, bool overwrite)
{
    std::lock_guard lock(d->tables);
    if (d->accountTypes.contains(user) && !overwrite)
        return;
    d->accountTypes.insert(user, type);
}

void UserDS::setUserType(AccountType type, const QString &user)
{
    storeUserType(type, user, mShouldUpdateDedupType);
}

AccountType UserDS::typeOfUser(const QString &user)
{
    if (const auto cached = cachedUserType(user))
        return *cached;
    // The account information is the copy a profile signed in with the account keeps.
    const QString keeper = ProfileAccountFiles::profileKeeping(QStringLiteral("UserInfoPath"), user);
    const QString userInfoPath =
        keeper.isEmpty() ? QString()
                         : ProfileAccountFiles::path(QStringLiteral("UserInfoPath"), keeper, user);
    trace(QStringLiteral("Checking File %1 for user type for user %2 ").arg(userInfoPath, user));

    QVariant details;
    if (!keeper.isEmpty()) {
        details = ProfileFiles::readPropertyList(userInfoPath, keeper);
        if (details.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap dedupSettings =
                ProfileAccountFiles::dictionaryOfAnyProfile(QStringLiteral("DeduplicationSettingFilePath"), user);
            if (dedupSettings.value(QStringLiteral("deduplicationEnabled")).toBool()) {
                storeUserType(AccountType::DedupDBFetch, user, true);
                return AccountType::DedupDBFetch;
            }
        }
    } else {
        const QString console = ZPUtility::currentConsoleUserName();
        const QString consoleHome = SystemLocations::homeDirectoryForProfile(console);
        const QString loginPath = configuredFormat("LoginDetailsFilePath", {consoleHome, user});
        const ProfileFiles::Content file = ProfileFiles::read(loginPath, console);
        if (file.ok())
            details = PropertyList::fromData(file.bytes);
        if (details.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap login = details.toMap();
            if (!login.contains(QStringLiteral("dedup")) && !login.value(QStringLiteral("isVorn")).toBool()) {
                storeUserType(AccountType::Rsync, user, mShouldUpdateDedupType);
                trace(QStringLiteral("Setting user type for user : %1 %2")
                          .arg(user)
                          .arg(int(AccountType::Rsync)));
                return AccountType::Rsync;
            }
        }
        trace(QStringLiteral("User info : %1 file does not exist  for user %2 \n Checking for login plist %3")
                  .arg(userInfoPath, user, loginPath));
    }
    if (details.metaType().id() != QMetaType::QVariantMap) {
        trace(QStringLiteral("Returning user type EUserTypeNon--, not data available yet"));
        return AccountType::Dedup;
    }
    const QString dedup = details.toMap().value(QStringLiteral("dedup")).toString();
    if (dedup != QLatin1String("on") && dedup != QLatin1String("off")) {
        trace(QStringLiteral("Returning user type EUserNone, old data available"));
        return AccountType::Plain;
    }
    storeUserType(dedup == QLatin1String("on") ? AccountType::Dedup : AccountType::Plain, user,
                  mShouldUpdateDedupType);
    const AccountType stored = cachedUserType(user).value_or(AccountType::Plain);
    trace(QStringLiteral("Setting user type for user : %1 %2").arg(user).arg(int(stored)));
    return stored;
}

bool UserDS::isDedupServerForUserName(const QString &user)
{
    const AccountType type = typeOfUser(user);
    return type == AccountType::DedupDBFetch || type == AccountType::Dedup;
}

QString UserDS::getVornSrvPort(const QString &profile) const
{
    // The last sign-in details in the profile's own home folder.
    const QString value =
        format(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), {profile});
    const QString path = StandardPath::standardize(SystemLocations::expandTildeForProfile(value, profile));
    const QVariant port = ProfileFiles::readDictionary(path, profile).value(QStringLiteral("vornsrvrport"));
    return port.isValid() ? port.toString() : QStringLiteral("443");
}

QString UserDS::getVornSrvPort(const ProfileFiles::KnownProfile &known) const
{
    const QString value =
        format(ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), {known.profile});
    const QString path = StandardPath::standardize(known.expandTilde(value));
    const QVariant port = ProfileFiles::readDictionary(path, known).value(QStringLiteral("vornsrvrport"));
    return port.isValid() ? port.toString() : QStringLiteral("443");
}

QString UserDS::currentMPCNameForUser(const QString &user, const QString &profile) const
{
    return ProfileComputerState::read(profile).nameOr(user, ZPUtility::machineName());
}

// ---- Per-account objects ----

std::shared_ptr<DataBaseController> UserDS::dbControllerForUser(const QString &user, const QString &profile)
{
    const QString key = joined(profile, user);
    std::lock_guard creation(d->creation);
    if (auto existing = d->get(d->databaseControllers).value(key))
        return existing;
    const bool dedup = isDedupServerForUserName(user);
    auto controller = make<DataBaseController>(d->get(d->databaseControllerFactory), "DataBaseController",
                                               user, profile, dedup);
    if (controller) {
        std::lock_guard lock(d->tables);
        d->databaseControllers.insert(key, controller);
    }
    return controller;
}

std::shared_ptr<QVServerDatabaseController> UserDS::serverDatabaseController(const QString &key,
                                                                             const QString &user,
                                                                             const QString &profile,
                                                                             bool repository)
{
    std::atomic<bool> &recreate = repository ? mShouldRecreateRepoDB : mShouldRecreateAccountDB;
    std::lock_guard creation(d->creation);
    if (auto existing = d->get(d->serverDatabaseControllers).value(key); existing && !recreate)
        return existing;
    // The factory opens the mirror asked for (its file and tables are made when missing).
    auto controller = make<QVServerDatabaseController>(d->get(d->serverDatabaseControllerFactory),
                                                       "QVServerDatabaseController", user, profile, repository);
    if (!controller)
        return nullptr;
    {
        std::lock_guard lock(d->tables);
        d->serverDatabaseControllers.insert(key, controller);
    }
    recreate = false;
    return controller;
}

std::shared_ptr<QVServerDatabaseController>
UserDS::serverAccountDatabaseControllerForUser(const QString &user, const QString &profile)
{
    return serverDatabaseController(user + QStringLiteral("_accountDB"), user, profile, false);
}

std::shared_ptr<QVServerDatabaseController>
UserDS::serverRepoDatabaseControllerForUser(const QString &user, const QString &profile)
{
    return serverDatabaseController(user + QStringLiteral("_repoDB"), user, profile, true);
}

std::shared_ptr<QVServerDatabaseUpdater> UserDS::serverAccountDatabaseUpdaterForUser(const QString &user,
                                                                                     const QString &profile)
{
    const QString key = joined(user, profile) + QStringLiteral("_dBUpdater");
    std::lock_guard creation(d->creation);
    if (auto existing = d->get(d->databaseUpdaters).value(key))
        return existing;
    auto updater = make<QVServerDatabaseUpdater>(d->get(d->serverDatabaseUpdaterFactory),
                                                 "QVServerDatabaseUpdater", user, profile);
    if (updater) {
        std::lock_guard lock(d->tables);
        d->databaseUpdaters.insert(key, updater);
    }
    return updater;
}

std::shared_ptr<LocalQBDBQueueWrapper> UserDS::makeLocalQBDBQueueWrapper(const QString &dbPath,
                                                                         bool isDedupUser, const QString &profile)
{
    auto wrapper = make<LocalQBDBQueueWrapper>(d->get(d->localQBDBQueueWrapperFactory),
                                               "LocalQBDBQueueWrapper", dbPath, isDedupUser, profile);
    std::lock_guard lock(d->tables);
    if (wrapper)
        d->listingQueueWrappers.insert(dbPath, wrapper);
    else
        d->listingQueueWrappers.remove(dbPath);
    return wrapper;
}

std::shared_ptr<LocalQBDBQueueWrapper> UserDS::getLocalQBDBQueueWrapperObject(const QString &dbPath,
                                                                              bool isDedupUser,
                                                                              const QString &profile)
{
    std::lock_guard creation(d->creation);
    const auto existing = d->get(d->listingQueueWrappers).value(dbPath);
    if (existing && QFile::exists(dbPath))
        return existing;
    if (existing)
        return deleteOldAndRecreateLocalQBDBQueueWrapperObject(dbPath, isDedupUser, profile);
    return makeLocalQBDBQueueWrapper(dbPath, isDedupUser, profile);
}

std::shared_ptr<LocalQBDBQueueWrapper>
UserDS::deleteOldAndRecreateLocalQBDBQueueWrapperObject(const QString &dbPath, bool isDedupUser,
                                                        const QString &profile)
{
    std::lock_guard creation(d->creation);
    {
        std::lock_guard lock(d->tables);
        d->listingQueueWrappers.remove(dbPath);
    }
    return makeLocalQBDBQueueWrapper(dbPath, isDedupUser, profile);
}

void UserDS::removeEntryForLocalQBDBPath(const QString &dbPath)
{
    std::lock_guard lock(d->tables);
    d->listingQueueWrappers.remove(dbPath);
}

std::shared_ptr<QuarvelDBManager> UserDS::dbManagerForUser(const QString &user, bool local)
{
    std::lock_guard creation(d->creation);
    auto &table = local ? d->localListingManagers : d->onlineListingManagers;
    if (auto existing = d->get(table).value(user))
        return existing;
    std::shared_ptr<QuarvelDBManager> manager;
    if (local)
        manager = make<LocalQuarvelDBManager>(d->get(d->localDBManagerFactory), "LocalQuarvelDBManager");
    else
        manager = make<QuarvelDBManager>(d->get(d->dbManagerFactory), "QuarvelDBManager");
    if (!manager)
        return nullptr;
    manager->setIsDedupServer(isDedupServerForUserName(user));
    std::lock_guard lock(d->tables);
    table.insert(user, manager);
    return manager;
}

void UserDS::removeDBManagerForUser(const QString &user)
{
    std::lock_guard lock(d->tables);
    if (d->profilesOfUser.value(user).size() != 1)
        return;
    d->onlineListingManagers.remove(user);
    d->localListingManagers.remove(user);
}

std::shared_ptr<ThumbnailOperationManager> UserDS::thumbnailCtrlForUser(const ClientUser &user)
{
    std::lock_guard creation(d->creation);
    if (auto existing = d->get(d->thumbnailManagers).value(user.UserName()))
        return existing;
    auto manager = make<ThumbnailOperationManager>(d->get(d->thumbnailManagerFactory),
                                                   "ThumbnailOperationManager", user);
    if (manager) {
        std::lock_guard lock(d->tables);
        d->thumbnailManagers.insert(user.UserName(), manager);
    }
    return manager;
}

std::shared_ptr<ThumbnailOperationManager> UserDS::existingThumbnailCtrlForUser(const QString &user) const
{
    return d->get(d->thumbnailManagers).value(user);
}

void UserDS::thumbnailJobFinishedForUser(const QString &user)
{
    std::lock_guard lock(d->tables);
    d->thumbnailManagers.remove(user);
}

std::shared_ptr<ArchiveCleanupController> UserDS::getArchiveControllerForProfile(const QString &profile,
                                                                                 const QString &user)
{
    std::lock_guard creation(d->creation);
    const auto existing = d->get(d->archiveCleanupControllers).value(profile);
    if (existing && existing->userName() == user)
        return existing;
    if (existing) {
        existing->setShouldStopCleanupOperation(true);
        std::lock_guard lock(d->tables);
        d->archiveCleanupControllers.remove(profile);
    }
    auto controller = make<ArchiveCleanupController>(d->get(d->archiveCleanupControllerFactory),
                                                     "ArchiveCleanupController");
    if (!controller)
        return nullptr;
    controller->setUserName(user);
    controller->setProfileName(profile);
    std::lock_guard lock(d->tables);
    d->archiveCleanupControllers.insert(profile, controller);
    return controller;
}

void UserDS::AddArchiveCleanupDBRecreateController(
    const std::shared_ptr<ArchiveCleanupDBRecreateController> &controller, const QString &profile,
    const QString &user)
{
    std::lock_guard lock(d->tables);
    d->cleanupDatabaseRebuilders.insert(joined(profile, user), controller);
}

void UserDS::RemoveArchiveCleanupDBRecreateControllerForProfile(const QString &profile, const QString &user)
{
    std::lock_guard lock(d->tables);
    d->cleanupDatabaseRebuilders.remove(joined(profile, user));
}

// ---- Legacy operations, enumeration and timers ----

void UserDS::addOperation(const QString &operation,
                          const std::shared_ptr<VornOperationController> &controller, const QString &user,
                          const QString &)
{
    std::lock_guard lock(d->tables);
    d->operationsOfUser[user].append(operation);
    d->operationControllers[user].insert(operation, controller);
}

void UserDS::removeOperation(const QString &operation, const QString &user, const QString &)
{
    std::lock_guard lock(d->tables);
    if (auto it = d->operationsOfUser.find(user); it != d->operationsOfUser.end())
        it->removeAll(operation);
    if (auto it = d->operationControllers.find(user); it != d->operationControllers.end())
        it->remove(operation);
}

QStringList UserDS::operationsRunningForUser(const QString &user) const
{
    std::lock_guard lock(d->tables);
    return d->operationsOfUser.value(user);
}

std::shared_ptr<VornOperationController> UserDS::controllerForOperation(const QString &operation,
                                                                        const QString &user) const
{
    std::lock_guard lock(d->tables);
    return d->operationControllers.value(user).value(operation);
}

bool UserDS::doesOperation(const QString &operation, const QString &user) const
{
    std::lock_guard lock(d->tables);
    return d->operationsOfUser.value(user).contains(operation);
}

QMap<QString, QMap<QString, std::shared_ptr<VornOperationController>>>
UserDS::getAllBackupOperationController() const
{
    return d->get(d->operationControllers);
}

void UserDS::addEnumerationController(const std::shared_ptr<DedupFileEnumeration> &controller,
                                      const QString &profile, const QString &user, const QString &backupType)
{
    std::lock_guard lock(d->tables);
    d->enumerationControllers.insert(joined(profile, backupType), EnumerationEntry{controller, user});
}

void UserDS::removeEnumerationControllerForProfile(const QString &profile, const QString &backupType)
{
    std::lock_guard lock(d->tables);
    d->enumerationControllers.remove(joined(profile, backupType));
}

std::shared_ptr<DedupFileEnumeration>
UserDS::getEnumerationControllerForProfile(const QString &profile, const QString &,
                                           const QString &backupType) const
{
    std::lock_guard lock(d->tables);
    return d->enumerationControllers.value(joined(profile, backupType)).EnumerationObj;
}

UserDS::EnumerationState UserDS::enumerationState(const QString &profile, const QString &backupType) const
{
    const auto controller = getEnumerationControllerForProfile(profile, QString(), backupType);
    if (!controller)
        return {};
    const EnumerationStateReader reader = d->get(d->enumerationStateReader);
    if (!reader) {
        trace(QStringLiteral("No reader set for the state of an enumeration"));
        return {};
    }
    return reader(*controller);
}

bool UserDS::isEnumerationInProgressForUser(const QString &, const QString &profile,
                                            const QString &backupType) const
{
    return enumerationState(profile, backupType).inProgress;
}

bool UserDS::isSyncCheckDoneForUser(const QString &, const QString &profile, const QString &backupType) const
{
    return enumerationState(profile, backupType).syncCheckDone;
}

bool UserDS::didSkipSyncForUser(const QString &, const QString &profile, const QString &backupType) const
{
    return enumerationState(profile, backupType).skippedSyncCheck;
}

bool UserDS::isCdpChecksumInProgress(const QString &, const QString &profile, const QString &backupType) const
{
    return enumerationState(profile, backupType).cdpChecksumInProgress;
}

int UserDS::isChecksumInsertionInProgressForUser(const QString &, const QString &profile,
                                                 const QString &backupType) const
{
    return enumerationState(profile, backupType).checksumCreationStatus;
}

std::shared_ptr<TimerData> UserDS::createTimerDataWithDetailsAndAdd(const QVariantMap &details)
{
    auto timer = make<TimerData>(d->get(d->timerDataFactory), "TimerData");
    if (!timer)
        return nullptr;
    timer->setUsername(details.value(QStringLiteral("userName")).toString());
    std::lock_guard lock(d->tables);
    d->backupTimers.insert(details.value(QStringLiteral("profileName")).toString(), timer);
    return timer;
}

std::shared_ptr<TimerData> UserDS::GetTimerDataForProfileName(const QString &profile) const
{
    std::lock_guard lock(d->tables);
    return d->backupTimers.value(profile);
}

void UserDS::RemoveTimerDataForProfile(const QString &profile)
{
    std::shared_ptr<TimerData> timer;
    {
        std::lock_guard lock(d->tables);
        timer = d->backupTimers.take(profile);
    }
    if (timer)
        timer->InvalidateTimerData();
}

// ---- Remote management ----

void UserDS::addConnChannel(const std::shared_ptr<ConnectedChannels> &channel, const QString &profile)
{
    std::shared_ptr<ConnectedChannels> previous;
    {
        std::lock_guard lock(d->tables);
        previous = d->channels.take(profile);
        d->channels.insert(profile, channel);
    }
    if (previous && previous != channel)
        previous->setStopOperation(true);
}

std::shared_ptr<ConnectedChannels> UserDS::connChannelForProfile(const QString &profile) const
{
    std::lock_guard lock(d->tables);
    return d->channels.value(profile);
}

QMap<QString, std::shared_ptr<ConnectedChannels>> UserDS::allConnectedChannels() const
{
    return d->get(d->channels);
}

void UserDS::removeConnChannelsforProfile(const QString &profile)
{
    std::lock_guard lock(d->tables);
    d->channels.remove(profile);
}

void UserDS::removeALLConnectedChannels()
{
    std::lock_guard lock(d->tables);
    d->channels.clear();
}

void UserDS::addUserForPropagation(const QString &user)
{
    std::lock_guard lock(d->tables);
    d->propagationUsers.append(user);
}

void UserDS::removeUserForPropagation(const QString &user)
{
    std::lock_guard lock(d->tables);
    d->propagationUsers.removeAll(user);
}

void UserDS::removeAllUsersForPropagation()
{
    std::lock_guard lock(d->tables);
    d->propagationUsers.clear();
}

QStringList UserDS::userPropagation() const
{
    return d->get(d->propagationUsers);
}

void UserDS::addSubaccountName(const QString &subAccount, const QString &profile,
                               const QString &parentAccount)
{
    if (parentAccount.isNull())
        return;
    std::lock_guard lock(d->tables);
    d->subAccountsOfParent[parentAccount].insert(subAccount);
    d->subAccountProfiles[subAccount].insert(profile);
}

void UserDS::removeSubaccountNameForProfileForParentAccount(const QString &subAccount, const QString &profile,
                                                            const QString &parentAccount)
{
    std::lock_guard lock(d->tables);
    if (auto it = d->subAccountsOfParent.find(parentAccount); it != d->subAccountsOfParent.end()) {
        it->remove(subAccount);
        if (it->isEmpty())
            d->subAccountsOfParent.erase(it);
    }
    if (auto it = d->subAccountProfiles.find(subAccount); it != d->subAccountProfiles.end()) {
        it->remove(profile);
        if (it->isEmpty())
            d->subAccountProfiles.erase(it);
    }
}

void UserDS::removeSubaccountNameForParentAccount(const QString &subAccount, const QString &parentAccount)
{
    std::lock_guard lock(d->tables);
    if (auto it = d->subAccountsOfParent.find(parentAccount); it != d->subAccountsOfParent.end()) {
        it->remove(subAccount);
        if (it->isEmpty())
            d->subAccountsOfParent.erase(it);
    }
    d->subAccountProfiles.remove(subAccount);
}

void UserDS::removeAdminUser(const QString &parentAccount)
{
    std::lock_guard lock(d->tables);
    d->subAccountsOfParent.remove(parentAccount);
}

void UserDS::removeALLUsersForAdminChannel()
{
    std::lock_guard lock(d->tables);
    d->subAccountsOfParent.clear();
    d->subAccountProfiles.clear();
}

QSet<QString> UserDS::addedSubAccountsForParentAccount(const QString &parentAccount) const
{
    std::lock_guard lock(d->tables);
    return d->subAccountsOfParent.value(parentAccount);
}

QSet<QString> UserDS::profilesForSubAccount(const QString &subAccount) const
{
    std::lock_guard lock(d->tables);
    return d->subAccountProfiles.value(subAccount);
}

QMap<QString, QSet<QString>> UserDS::adminConsoleUserProfiles() const
{
    return d->get(d->subAccountProfiles);
}

void UserDS::blockForProfile(const QString &profile, bool status, const QString &user)
{
    NotificationPoster poster;
    {
        std::lock_guard lock(d->tables);
        if (status)
            d->profileBlockStatus.insert(profile, true);
        else
            d->profileBlockStatus.remove(profile);
        poster = d->notificationPoster;
    }
    if (poster)
        poster(QStringLiteral("logOperationStatus"),
               {{QStringLiteral("Type"), QStringLiteral("BlockProfile")},
                {QStringLiteral("ProfileName"), profile},
                {QStringLiteral("UserName"), user}});
}

// ---- Whole tables ----

QMap<QString, std::shared_ptr<ConnectedChannels>> UserDS::profileConnChannels() const
{
    return d->get(d->channels);
}

void UserDS::setProfileConnChannels(const QMap<QString, std::shared_ptr<ConnectedChannels>> &table)
{
    d->set(d->channels, table);
}

QMap<QString, QSet<QString>> UserDS::adminUsers() const
{
    return d->get(d->subAccountsOfParent);
}

void UserDS::setAdminUsers(const QMap<QString, QSet<QString>> &table)
{
    d->set(d->subAccountsOfParent, table);
}

QMap<QString, bool> UserDS::profileBlockStatus() const
{
    return d->get(d->profileBlockStatus);
}

void UserDS::setProfileBlockStatus(const QMap<QString, bool> &table)
{
    d->set(d->profileBlockStatus, table);
}

QMap<QString, std::shared_ptr<TimerData>> UserDS::backupTimers() const
{
    return d->get(d->backupTimers);
}

void UserDS::setBackupTimers(const QMap<QString, std::shared_ptr<TimerData>> &table)
{
    d->set(d->backupTimers, table);
}

QMap<QString, UserDS::EnumerationEntry> UserDS::fileEnumerationControllers() const
{
    return d->get(d->enumerationControllers);
}

void UserDS::setFileEnumerationControllers(const QMap<QString, EnumerationEntry> &table)
{
    d->set(d->enumerationControllers, table);
}

QMap<QString, std::shared_ptr<QVServerDatabaseUpdater>> UserDS::databaseUpdaters() const
{
    return d->get(d->databaseUpdaters);
}

void UserDS::setDatabaseUpdaters(const QMap<QString, std::shared_ptr<QVServerDatabaseUpdater>> &table)
{
    d->set(d->databaseUpdaters, table);
}
