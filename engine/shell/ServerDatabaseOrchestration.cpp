#include "engine/shell/ServerDatabaseOrchestration.h"

#include "common/account/ZPUtility.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/enumeration/QuarvelVornCDPBackupController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/DedupEngineCommand.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/network/ProxyController.h"
#include "engine/operations/CurrentJobsFile.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/PlistValue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/shell/EnumerationMessages.h"
#include "engine/shell/ScheduledEnumeration.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "common/utility/DedupFileIndexData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <thread>

namespace {

const QString kLastTimeKey = QStringLiteral("lastServerDownloadTime");

QString formatted(const QString &key, const QString &user)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {user}));
}

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

// Whole seconds since a recorded time; -1 without one.
qint64 secondsSince(const QDateTime &time)
{
    return time.isValid() ? time.secsTo(QDateTime::currentDateTimeUtc()) : -1;
}

} // namespace

ServerDatabaseOrchestration::ServerDatabaseOrchestration(Hooks hooks)
    : mHooks(std::move(hooks)),
      mServerDBOperationQueue(std::make_unique<OperationQueue>(OperationQueue::kDefaultMaxConcurrentOperationCount,
                                                               QStringLiteral("serverDBOperationQueue"))),
      mServerRepoDBOperationQueue(std::make_unique<OperationQueue>(
          OperationQueue::kDefaultMaxConcurrentOperationCount, QStringLiteral("serverRepoDBOperationQueue")))
{
    if (!mHooks.homeDirProfile)
        mHooks.homeDirProfile = [] { return QMap<QString, QString>(); };
    if (!mHooks.userLoggedInProfile)
        mHooks.userLoggedInProfile = [](const QString &profile) {
            return UserDS::userDsObject()->userLoggedInProfile(profile);
        };
    if (!mHooks.isAnyBackupRunning)
        mHooks.isAnyBackupRunning = [](const QString &user) {
            for (const QVariant &job : CurrentJobsFile::jobsForUser(user))
                if (job.toMap().value(QStringLiteral("operationDetailedType")).toInt() == 0)
                    return true;
            return false;
        };
    if (!mHooks.proxyArgument)
        mHooks.proxyArgument = &ServerDatabaseOrchestration::profileProxyArgument;
    if (!mHooks.later)
        mHooks.later = [this](int seconds, std::function<void()> call) {
            // The main thread's event loop takes the call; the caller may be a download's thread.
            QMetaObject::invokeMethod(this, [this, seconds, call = std::move(call)] {
                QTimer::singleShot(std::chrono::seconds(seconds), this, call);
            });
        };
}

ServerDatabaseOrchestration::~ServerDatabaseOrchestration()
{
    std::list<std::shared_ptr<QVServerDatabaseDownloader>> downloads;
    {
        std::lock_guard lock(mLock);
        downloads = mDownloads;
    }
    for (const auto &downloader : downloads)
        downloader->cancel();
    mServerDBOperationQueue->cancelAllOperations();
    mServerRepoDBOperationQueue->cancelAllOperations();
    waitForDownloads();
}

void ServerDatabaseOrchestration::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

void ServerDatabaseOrchestration::dedupTrace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, true);
}

QString ServerDatabaseOrchestration::usernameForAccountDB() const
{
    std::lock_guard lock(mLock);
    return mUsernameForAccountDB;
}

QString ServerDatabaseOrchestration::profileNameForAccountDB() const
{
    std::lock_guard lock(mLock);
    return mProfileNameForAccountDB;
}

void ServerDatabaseOrchestration::waitForDownloads()
{
    mServerDBOperationQueue->waitUntilAllOperationsAreFinished();
    mServerRepoDBOperationQueue->waitUntilAllOperationsAreFinished();
}

int ServerDatabaseOrchestration::downloadsForUser(const QString &user) const
{
    std::lock_guard lock(mLock);
    return int(std::count_if(mDownloads.begin(), mDownloads.end(),
                             [&](const auto &d) { return d->userName() == user; }));
}

QVariantMap ServerDatabaseOrchestration::lastSignInDetails(const QString &profile)
{
    const QString path =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {});
    return path.isEmpty() ? QVariantMap() : ProfileFiles::readDictionary(path, profile);
}

QString ServerDatabaseOrchestration::profileProxyArgument(const QString &profile)
{
    // The profile's own proxy settings, read with its user's checks; a proxy's credentials reach
    // the engine in an owner-only file (DedupEngineCommand, the downloaders).
    const QString path =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), profile, {});
    return ProxyController::fromSettings(path.isEmpty() ? QVariantMap()
                                                        : ProfileFiles::readDictionary(path, profile))
        .proxyArgument();
}

QString ServerDatabaseOrchestration::lastCreateTimePath(const QString &user, const QString &profile)
{
    const QString settings =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("EnumerationVerifySelectionSettings"), profile, {user});
    return settings.isEmpty() ? QString() : QFileInfo(settings).path() + QStringLiteral("/LastCreateTime.txt");
}

// ---- Downloads ----

void ServerDatabaseOrchestration::enqueue(const std::shared_ptr<QVServerDatabaseDownloader> &downloader)
{
    downloader->setProxyArgument(mHooks.proxyArgument(downloader->profileName()));
    if (!downloader->isRepository())
        downloader->setFailureHandler([this](const QString &user, const QString &profile) {
            startAccountDBDownlaodInFailureForUser(user, profile);
        });
    {
        std::lock_guard lock(mLock);
        mDownloads.push_back(downloader);
    }
    OperationQueue &queue = downloader->isRepository() ? *mServerRepoDBOperationQueue : *mServerDBOperationQueue;
    queue.addOperation([this, downloader] {
        downloader->main();
        std::lock_guard lock(mLock);
        mDownloads.remove(downloader);
    });
}

bool ServerDatabaseOrchestration::isAccountDownloadRunning(const QString &user) const
{
    std::lock_guard lock(mLock);
    return std::any_of(mDownloads.begin(), mDownloads.end(), [&](const auto &d) {
        return !d->isRepository() && d->userName() == user && !d->isCancelled();
    });
}

void ServerDatabaseOrchestration::startAsyncServerDBDownload()
{
    // Without a device identity nothing can be downloaded.
    bool device = fileExists(StandardPath::standardize(ZPLocalizedString(QStringLiteral("RootDeviceInfoPath"))));
    for (const QString &profile : mHooks.homeDirProfile()) {
        const QString user = PlistValue::stringValue(lastSignInDetails(profile).value(QStringLiteral("Username")));
        device = device || (!user.isEmpty() && fileExists(formatted(QStringLiteral("DeviceInfoPath"), user)));
    }
    if (!device) {
        trace(QStringLiteral("ZazivurAvevezController :  startAsyncServerDBDownload device-id is not available  "));
        return;
    }
    const QDateTime limit = QVServerDatabaseDownloader::lastConnectionLimitTime();
    if (const qint64 since = secondsSince(limit); since >= 0 && since < kConnectionLimitSeconds) {
        trace(QStringLiteral(" ZazivurAvevezController : startAsyncServerDBDownload : server download can be done post "
                             "60 mins , last download time : %1 ")
                  .arg(limit.toString(Qt::ISODate)));
        return;
    }
    for (const QString &profile : mHooks.homeDirProfile()) {
        const QVariantMap details = lastSignInDetails(profile);
        const QString user = PlistValue::stringValue(details.value(QStringLiteral("Username")));
        if (!user.isEmpty() && mHooks.userLoggedInProfile(profile) == user)
            startServerDBAsyncOperationWithProfilename(profile);
    }
}

void ServerDatabaseOrchestration::startServerDBAsyncOperationWithProfilename(const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : Start of startServerDBAsyncOperation "));
    const QString user = PlistValue::stringValue(lastSignInDetails(profile).value(QStringLiteral("Username")));
    if (user.isEmpty())
        return;
    const QString accountMirror = QVServerDatabaseController::accountMirrorPathForUser(user);
    const QString repoMirror = QVServerDatabaseController::repoMirrorPathForUser(user);
    checkandRemoveAllTempFilesIfPresent(user);
    checkAndSetUserTypeForDedupWithUsername(user, profile);
    const AccountType type = UserDS::userDsObject()->typeOfUser(user);
    trace(QStringLiteral("ZazivurAvevezController : StartServerDBAsyncOperation method , Usertype : %1  ")
              .arg(int(type)));
    if (type != AccountType::DedupDBFetch) {
        trace(QStringLiteral("ZazivurAvevezController : StartServerDBAsyncOperation : NONDEDUP Usertype "));
        QFile::remove(accountMirror);
        QFile::remove(repoMirror);
        removeDBRelatedFilesWhenServerDBDeletedForUser(user);
        return;
    }
    const bool hasAccount = fileExists(accountMirror);
    const bool hasRepo = fileExists(repoMirror);
    if (!hasAccount)
        initiateAccountServerOperationWithUsername(user, profile);
    if (!hasRepo)
        initiateRepoServerOperationWithUsername(user, profile);
    std::lock_guard lock(mLock);
    mUsernameForAccountDB = user;
    mProfileNameForAccountDB = profile;
}

void ServerDatabaseOrchestration::initiateAccountServerOperationWithUsername(const QString &user, const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : initiateAccountServerOperation method called "));
    checkandRemoveAllTempFilesIfPresent(user);
    if (isAccountDownloadRunning(user)) {
        trace(QStringLiteral("ZazivurAvevezController : initiateAccountServerOperation -  QVServerDatabaseDownloader  is "
                             "executing  "));
        return;
    }
    enqueue(std::make_shared<QVServerDatabaseDownloader>(user, profile));
}

void ServerDatabaseOrchestration::initiateRepoServerOperationWithUsername(const QString &user, const QString &profile)
{
    trace(QStringLiteral("------ initiateRepoServerOperation method called -------"));
    checkandRemoveAllTempFilesIfPresent(user);
    enqueue(std::make_shared<QVRepoServerDownloader>(user, profile));
}

bool ServerDatabaseOrchestration::recreateRepoDBPostBackupCompletionWithProfile(const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : Start of recreateRepoDBPostBackupCompletion "));
    const QString user = PlistValue::stringValue(lastSignInDetails(profile).value(QStringLiteral("Username")));
    // Without a repository mirror there is nothing to continue: that is handled, not a failure.
    if (user.isEmpty() || !fileExists(QVServerDatabaseController::repoMirrorPathForUser(user)))
        return true;
    UserDS::userDsObject()->setShouldRecreateRepoDB(true);
    initiateRepoServerOperationWithUsername(user, profile);
    return true;
}

void ServerDatabaseOrchestration::checkandRemoveAllTempFilesIfPresent(const QString &user)
{
    trace(QStringLiteral(" ZazivurAvevezController : checkandRemoveAllTempFilesIfPresent method start "));
    const QString folder = QVServerDatabaseController::mirrorFolderForUser(user);
    const QStringList keep{user + QStringLiteral("_account.zp"), user + QStringLiteral("_repo.zp"),
                           QFileInfo(QVServerDatabaseDownloader::markerPath(user, false)).fileName(),
                           QFileInfo(QVServerDatabaseDownloader::markerPath(user, true)).fileName(),
                           QFileInfo(QVServerDatabaseDownloader::resumePath(user, false)).fileName(),
                           QFileInfo(QVServerDatabaseDownloader::resumePath(user, true)).fileName(),
                           QFileInfo(QVServerDatabaseDownloader::errorTimePath(user)).fileName()};
    const QDir dir(folder);
    if (QFileInfo(folder).isDir()) {
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // SQLite's side files of the mirrors stay with them.
            if (keep.contains(name) || name.contains(QLatin1String("journal"), Qt::CaseInsensitive) ||
                name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")))
                continue;
            if (QFile::remove(dir.filePath(name)))
                trace(QStringLiteral("ZazivurAvevezController :  checkandRemoveAllTempFilesIfPresent  Files delete success "));
            else
                trace(QStringLiteral("ZazivurAvevezController : checkandRemoveAllTempFilesIfPresent File Delete : Error : %1 ")
                          .arg(name));
        }
    }
    const QString softLinks = formatted(QStringLiteral("RootUserFolder"), user) + QStringLiteral("/tempSoftLink.plist");
    if (fileExists(softLinks))
        QFile::remove(softLinks);
}

void ServerDatabaseOrchestration::cancelAllServerDBDownloadOperationForUserName(const QString &user)
{
    trace(QStringLiteral("ZazivurAvevezController :  CancelAllServerDBDownloadOperation method start"));
    std::list<std::shared_ptr<QVServerDatabaseDownloader>> mine;
    {
        std::lock_guard lock(mLock);
        for (const auto &downloader : mDownloads)
            if (downloader->userName() == user)
                mine.push_back(downloader);
    }
    for (const auto &downloader : mine)
        downloader->cancel();
    // The mirror folder is emptied only once the account's downloads have let go of it.
    for (int waited = 0; downloadsForUser(user) > 0 && waited < 300; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const QString folder = QVServerDatabaseController::mirrorFolderForUser(user);
    if (QFileInfo(folder).isDir()) {
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::remove(dir.filePath(name)))
                trace(QStringLiteral(" ZazivurAvevezController : cancelAllServerDBDownloadOperation  Files delete success "));
            else
                trace(QStringLiteral(" ZazivurAvevezController : cancelAllServerDBDownloadOperation File Delete : Error : %1")
                          .arg(name));
        }
    }
    removeDBRelatedFilesWhenServerDBDeletedForUser(user);
}

void ServerDatabaseOrchestration::removeDBRelatedFilesWhenServerDBDeletedForUser(const QString &user)
{
    QFile::remove(QVServerDatabaseDownloader::resumePath(user, true));
    QFile::remove(QVServerDatabaseDownloader::resumePath(user, false));
    QFile::remove(QVServerDatabaseDownloader::errorTimePath(user));
}

void ServerDatabaseOrchestration::checkAndSetUserTypeForDedupWithUsername(const QString &user, const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : Start of checkAndSetUserTypeForDedupWithUsername "));
    // The setting is the profile's own file.
    const QVariantMap setting = ProfileAccountFiles::dictionary(QStringLiteral("DeduplicationSettingFilePath"), profile, user);
    if (!PlistValue::boolValue(setting.value(QStringLiteral("deduplicationEnabled"))))
        return;
    trace(QStringLiteral("ZazivurAvevezController : INSIDE IF checkAndSetUserTypeForDedupWithUsername "));
    UserDS *registry = UserDS::userDsObject();
    registry->setShouldUpdateDedupType(true);
    registry->setUserType(AccountType::DedupDBFetch, user);
    registry->setShouldUpdateDedupType(false);
}

void ServerDatabaseOrchestration::deduplicationCheckMethodWithDetails(const QVariantMap &details)
{
    trace(QStringLiteral("ZazivurAvevezController : Settings TCP message recieved "));
    const QString user = details.value(QStringLiteral("UserName")).toString();
    const QString profile = details.value(QStringLiteral("Profile")).toString();
    if (user.isEmpty())
        return;
    if (mHooks.dedupStateChanged)
        mHooks.dedupStateChanged();
    if (PlistValue::boolValue(details.value(QStringLiteral("isNewlyBucketCreated"))))
        cancelAllServerDBDownloadOperationForUserName(user);
    if (!details.contains(QStringLiteral("Deduplication")))
        return;
    if (PlistValue::boolValue(details.value(QStringLiteral("Deduplication")))) {
        trace(QStringLiteral("ZazivurAvevezController : DEDUPLICATION message from Quarvel recieved "));
        checkForDeduplicationWithUser(user, profile, details.value(QStringLiteral("DeviceId")).toString());
        return;
    }
    if (mHooks.userTypeUpdateDue)
        mHooks.userTypeUpdateDue();
    trace(QStringLiteral("ZazivurAvevezController : Calling cancelAllServerDBDownloadOperation method "));
    if (mHooks.enumerationNow)
        mHooks.enumerationNow(user, profile);
    cancelAllServerDBDownloadOperationForUserName(user);
}

void ServerDatabaseOrchestration::checkForDeduplicationWithUser(const QString &user, const QString &profile,
                                                        const QString &deviceId)
{
    trace(QStringLiteral("ZazivurAvevezController : checkForDeduplicationWithUser start "));
    const QVariantMap setting = ProfileAccountFiles::dictionary(QStringLiteral("DeduplicationSettingFilePath"), profile, user);
    if (deviceId.isEmpty() || !PlistValue::boolValue(setting.value(QStringLiteral("deduplicationEnabled"))))
        return;
    trace(QStringLiteral("ZazivurAvevezController : checkForDeduplicationWithUser server download and enumeration start on "
                         "DEDUPLICATION enable "));
    UserDS::userDsObject()->setShouldRecreateRepoDB(true);
    UserDS::userDsObject()->setShouldRecreateAccountDB(true);
    startServerDBAsyncOperationWithProfilename(profile);
    if (mHooks.enumerationNow)
        mHooks.enumerationNow(user, profile);
}

void ServerDatabaseOrchestration::reStartEnumerationForUser(const QString &user)
{
    for (const QString &profile : mHooks.homeDirProfile()) {
        if (PlistValue::stringValue(lastSignInDetails(profile).value(QStringLiteral("Username"))) == user &&
            mHooks.restartEnumeration)
            mHooks.restartEnumeration(user, profile);
    }
}

// ---- Retries ----

void ServerDatabaseOrchestration::startAccountDBDownlaodInFailureForUser(const QString &user, const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : startAccountDBDownlaodInFailureForUser delegate callback"));
    mHooks.later(kRetrySeconds, [this, user, profile] { startScheduledAccountDBDownload(user, profile); });
}

void ServerDatabaseOrchestration::startScheduledAccountDBDownload(const QString &user, const QString &profile)
{
    trace(QStringLiteral("ZazivurAvevezController : startAccountDBDownload begin after 30 mins since download failed."));
    // The retried account's own error record decides, whatever account the timer watches.
    const QString errorFile = QVServerDatabaseDownloader::errorTimePath(user);
    if (mHooks.isAnyBackupRunning(user) && fileExists(errorFile)) {
        PropertyList::write(errorFile, QVariantMap{{kLastTimeKey, QDateTime::currentDateTimeUtc()}});
        trace(QStringLiteral("startScheduledAccountDBDownload : Skipped Account DB download as backup is running"));
        return;
    }
    initiateAccountServerOperationWithUsername(user, profile);
}

void ServerDatabaseOrchestration::startAccountDBDownloadTimer()
{
    if (mHooks.armAccountDBDownloadTimer) {
        const QPointer<ServerDatabaseOrchestration> self(this);
        mAccountDBDownloadTimer = mHooks.armAccountDBDownloadTimer([self] {
            if (self)
                self->startAccountDBDownloadForDaemonRestart();
        });
        return;
    }
    if (mAccountDBDownloadTimer)
        mAccountDBDownloadTimer->deleteLater();
    auto *timer = new QTimer(this);
    timer->setInterval(std::chrono::seconds(kRetrySeconds));
    connect(timer, &QTimer::timeout, this, [this] { startAccountDBDownloadForDaemonRestart(); });
    timer->start();
    mAccountDBDownloadTimer = timer;
}

void ServerDatabaseOrchestration::startAccountDBDownloadForDaemonRestart()
{
    const QString user = usernameForAccountDB();
    const QString profile = profileNameForAccountDB();
    if (user.isEmpty())
        return;
    const QString errorFile = QVServerDatabaseDownloader::errorTimePath(user);
    if (mHooks.isAnyBackupRunning(user) && fileExists(errorFile)) {
        PropertyList::write(errorFile, QVariantMap{{kLastTimeKey, QDateTime::currentDateTimeUtc()}});
        trace(QStringLiteral("startAccountDBDownloadForDaemonRestart : Skipped Account DB download as backup is running"));
        return;
    }
    const QDateTime last = QVServerDatabaseDownloader::lastErrorTime(user);
    if (!fileExists(QVServerDatabaseController::accountMirrorPathForUser(user)) || secondsSince(last) < kRetrySeconds)
        return;
    trace(QStringLiteral(" ZazivurAvevezController : startAccountDBDownloadForDaemonRestart : account DB download started , "
                         "last download error time : %1 ")
              .arg(last.toString(Qt::ISODate)));
    initiateAccountServerOperationWithUsername(user, profile);
    if (mAccountDBDownloadTimer) {
        mAccountDBDownloadTimer->stop();
        mAccountDBDownloadTimer->deleteLater();
        mAccountDBDownloadTimer = nullptr;
    }
}

void ServerDatabaseOrchestration::accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(const QString &user,
                                                                                   const QString &profile)
{
    trace(QStringLiteral(" accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser method callled"));
    QFile::remove(QVServerDatabaseController::accountMirrorPathForUser(user));
    QFile::remove(QVServerDatabaseDownloader::markerPath(user, false));
    QFile::remove(QVServerDatabaseDownloader::errorTimePath(user));
    QFile::remove(QVServerDatabaseDownloader::resumePath(user, false));
    // The registry opens the mirror afresh for the new download.
    UserDS::userDsObject()->setShouldRecreateAccountDB(true);
    initiateAccountServerOperationWithUsername(user, profile);
}

// ---- Sync check and last index ----

bool ServerDatabaseOrchestration::writeRecreateTime(const QString &path, const QString &time,
                                                    const QString &profile) const
{
    // The file lies in the profile's home: written as that user's, never through a link.
    const bool written = QuarvelOperationFileAccess::makeFolder(QFileInfo(path).path(), profile) &&
                         QuarvelOperationFileAccess::replaceFile(path, time.toUtf8(), profile);
    if (!written)
        dedupTrace(QStringLiteral("LastCreateTime.txt not written at %1").arg(path));
    return written;
}

void ServerDatabaseOrchestration::performSyncCheck(const QVariantMap &loginDetails, const QString &profile)
{
    const QString user = PlistValue::stringValue(loginDetails.value(QStringLiteral("Username")));
    dedupTrace(QStringLiteral("call performSyncCheck for creating LastCreateTime.txt"));
    const QString path = lastCreateTimePath(user, profile);
    if (user.isEmpty() || path.isEmpty() || fileExists(path))
        return;
    dedupTrace(QStringLiteral("LastCreateTime not exist for user : %1 profile %2").arg(user, profile));
    const DedupEngineCommand::Result run = DedupEngineCommand::run(
        user, profile, QStringLiteral("indexCheckDaemonStart"),
        {QStringLiteral("--search"), QStringLiteral("--app-index64"),
         QStringLiteral("--file-index64=%1").arg(ZPUtility::getFileIndexForDedupUser(user))},
        mHooks.proxyArgument(profile));
    if (!run.started) {
        dedupTrace(QStringLiteral("performSyncCheck ran nothing for user %1: %2").arg(user, run.reason));
        return;
    }
    // The last line with a re-creation time wins.
    const QStringList lines = run.output.split(QLatin1Char('\n'));
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->size() < 31)
            continue;
        DedupFileIndexData record;
        if (ZPSYNCParser::ParseLineStr(*it, &record, 0) != 0 || record.text(record.last_recreate_time).isEmpty())
            continue;
        // The profile's own file: read as that user's, never through a link.
        const ProfileFiles::Content existing = ProfileFiles::read(path, profile, 256);
        if (!existing.ok() || existing.bytes.trimmed().isEmpty()) {
            dedupTrace(QStringLiteral("parseIndexResponse creating LastCreateTime.txt"));
            writeRecreateTime(path, *record.last_recreate_time, profile);
        }
        return;
    }
}

void ServerDatabaseOrchestration::callForPerformSyncCheck(const QVariantMap &message)
{
    const QString user = PlistValue::stringValue(message.value(QStringLiteral("quarvelUserName")));
    const QString profile = PlistValue::stringValue(message.value(QStringLiteral("profileName")));
    if (user.isEmpty() || profile.isEmpty())
        return;
    const QVariantMap login = lastSignInDetails(profile);
    // The profile may have signed in with another account since.
    if (login.isEmpty() || PlistValue::stringValue(login.value(QStringLiteral("Username"))) != user)
        return;
    performSyncCheck(login, profile);
}

void ServerDatabaseOrchestration::getLastIndexAndUpdate(const QString &user, const QString &profile)
{
    if (mHooks.storageServiceAccountFound &&
        ProfileAccountFiles::exists(QStringLiteral("LoginDetailsFilePath"), profile, user) &&
        ProfileAccountFiles::exists(QStringLiteral("VornUserDetails"), profile, user))
        mHooks.storageServiceAccountFound();
    // The query runs the transfer engine as the profile's user, who can stop it or grow its files:
    // it is waited for on a thread of the download queue, never on the caller's (the main thread
    // for a sign-in or the start-up), and waitForDownloads() waits for it too.
    const QString proxy = mHooks.proxyArgument(profile);
    mServerDBOperationQueue->addOperation([this, user, profile, proxy] {
        const DedupEngineCommand::Result run =
            DedupEngineCommand::run(user, profile, QStringLiteral("indexLast"), {QStringLiteral("--fileindex-last")}, proxy);
        if (!run.started || run.output.trimmed().isEmpty() || !run.error.trimmed().isEmpty())
            return;
        QString first;
        for (const QString &line : run.output.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty() && trimmed.compare(QLatin1String("connection established"), Qt::CaseInsensitive) != 0) {
                first = trimmed;
                break;
            }
        }
        if (first.isEmpty())
            return;
        DedupFileIndexData record;
        ZPSYNCParser::xmlParseStringData(first, &record);
        QVariantMap answer;
        if (record.index)
            answer.insert(QStringLiteral("index"), *record.index);
        if (record.last_recreate_time)
            answer.insert(QStringLiteral("last_recreate_time"), *record.last_recreate_time);
        const AccountType type = UserDS::userDsObject()->typeOfUser(user);
        if (answer.contains(QStringLiteral("index")) && type != AccountType::DedupDBFetch)
            ZPUtility::setFileIndexForDedupUser(user, answer.value(QStringLiteral("index")).toString());
        if (type == AccountType::DedupDBFetch)
            checkForLastCreateTime(answer, user, profile);
    });
}

void ServerDatabaseOrchestration::checkForLastCreateTime(const QVariantMap &record, const QString &user,
                                                         const QString &profile)
{
    trace(QStringLiteral(" checkForLastCreateTimeWithDetails method called "));
    const QString path = lastCreateTimePath(user, profile);
    const ProfileFiles::Content file =
        path.isEmpty() ? ProfileFiles::Content{} : ProfileFiles::read(path, profile, 256);
    if (path.isEmpty() || !file.ok() || !record.contains(QStringLiteral("last_recreate_time")))
        return;
    const QString stored = QString::fromUtf8(file.bytes).trimmed();
    const QString server = record.value(QStringLiteral("last_recreate_time")).toString();
    // The re-creation times are nanoseconds since 1970 as decimal text.
    if (ZPUtilityBase::compareDates(stored, server))
        return;
    writeRecreateTime(path, server, profile);
    accountDBDowloadForLastCreateTimeOnDaemonRestartWithUser(user, profile);
}

void installServerDatabaseOrchestration(ZazivurAvevezController &controller)
{
    ServerDatabaseOrchestration::Hooks hooks;
    hooks.homeDirProfile = [&controller] { return controller.homeDirProfile(); };
    hooks.enumerationNow = [&controller](const QString &user, const QString &profile) {
        ScheduledEnumeration::enumerationNowFromSetting(controller, user, profile);
    };
    hooks.restartEnumeration = [&controller](const QString &user, const QString &profile) {
        if (const auto enumeration = controller.messageHandlers().enumeration)
            enumeration->startEnumeration({{QStringLiteral("Username"), user},
                                           {QStringLiteral("Profile"), profile},
                                           {QStringLiteral("BackupsetType"), QStringLiteral("Online")}});
        if (const auto cdp = controller.vornCDPBackupController())
            cdp->receivedCDPUpdateMessageWithDetails(
                {{QStringLiteral("profileName"), profile}, {QStringLiteral("userName"), user}});
    };
    hooks.armAccountDBDownloadTimer = [&controller](std::function<void()> callback) {
        controller.armAccountDBDownloadTimer(std::move(callback));
        return controller.accountDBDownloadTimer();
    };
    hooks.storageServiceAccountFound = [&controller] { controller.setMIsVornUser(true); };
    hooks.dedupStateChanged = [&controller] { controller.setIsDedupStateChanged(true); };
    hooks.userTypeUpdateDue = [&controller] { controller.setShouldUpdateUserType(true); };
    auto orchestration = std::make_shared<ServerDatabaseOrchestration>(std::move(hooks));
    controller.messageHandlers().deduplication = orchestration;
    controller.messageHandlers().dedupStartup = orchestration;
}
