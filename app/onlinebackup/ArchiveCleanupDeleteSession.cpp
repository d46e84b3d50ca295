#include "app/onlinebackup/ArchiveCleanupDeleteSession.h"

#include "app/onlinebackup/OnlineBackupHost.h"

#include "common/account/QVSupportFileManager.h"
#include "app/foundation/OnlineListingQueries.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUserWatch.h"
#include "common/platform/MainBundle.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/platform/ConsoleUser.h"

#include <QDir>
#include <QFile>

namespace {

void trace(const QString &message)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(message, true);
}

// The path without its first component: "/mpc/a/b" -> "/a/b".
QString withoutFirstComponent(const QString &path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'), path.startsWith(QLatin1Char('/')) ? 1 : 0);
    return slash < 0 ? QStringLiteral("/") : path.mid(slash);
}

app::AppOnlineLogController *sessionLogs()
{
    return app::AppOnlineLogController::SharedOnlineLogController();
}

} // namespace

ArchiveCleanupDeleteSession::ArchiveCleanupDeleteSession(OnlineBackupHost &host, const QString &cleanupListPath,
                                                         const QString &sessionFolder, Account account)
    : mHost(host), mListPath(cleanupListPath), mSessionFolder(sessionFolder), mAccount(account)
{
}

void ArchiveCleanupDeleteSession::log(const QString &text, bool flush)
{
    ZPBackupProgressLogger::progressLogger()->writeSessionLog(text, mSessionFilePath, flush);
}

QStringList ArchiveCleanupDeleteSession::begin()
{
    QStringList items;
    QFile list(mListPath);
    if (list.open(QIODevice::ReadOnly))
        items = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'));
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    // The session-logs folder may not exist yet on a fresh account: a cleanup without its log is lost.
    QDir().mkpath(mSessionFolder);
    mSessionFilePath = mSessionFolder + QLatin1Char('/') + ZPUtilityBase::getLogTime();
    const QString version = PropertyList::readDictionary(MainBundle::pathForResource(QStringLiteral("Info"), QStringLiteral("plist")))
                                .value(QStringLiteral("CFBundleVersion"))
                                .toString();
    log(QStringLiteral("%1 Version: %2").arg(ZPUtilityBase::applicationName(), version));
    log(QStringLiteral("Username: %1\n").arg(mHost.accountName()));
    mStartTime = ZPUtilityBase::getSessionLogTime();
    log(QStringLiteral("Start Time: %1\n").arg(mStartTime));
    mTotal = items.size();
    trace(QStringLiteral("Archive cleanup total files considered : %1").arg(mTotal));
    trace(QStringLiteral("Delete Operation for files: %1").arg(mTotal));
    // The delete script's runs start no session of their own: the cleanup's starts now.
    if (!mAccount.vorn)
        sessionLogs()->setOperationStartTime(ZPUtilityBase::getSessionLogTime());
    return items;
}

void ArchiveCleanupDeleteSession::deleteDidStart(VornDeleteController &)
{
    started();
}

void ArchiveCleanupDeleteSession::deleteDidStart(RSyncDeleteController &)
{
    started();
}

void ArchiveCleanupDeleteSession::started()
{
    if (mStarted)
        mStarted();
    mHost.setBackupOrDeleteInProgress(true);
    app::AppOnlineLogController *logs = sessionLogs();
    if (mAccount.vorn)
        logs->setOperationStartTime(ZPUtilityBase::getSessionLogTime());
    logs->setOperationStatus(QStringLiteral("InProgress"));
    logs->SetOperationSessionFile(QString());
    logs->SetSessionPath(
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::RootUserFolder) +
        QStringLiteral("/SessionUpload/Int"));
}

void ArchiveCleanupDeleteSession::deleteDidReceiveData(const QString &item)
{
    QString path = item.mid(1);
    // A deduplicating account's paths lead with the device's folder.
    if (mAccount.dedupUser)
        path = QDir::cleanPath(withoutFirstComponent(QLatin1Char('/') + path));
    const QString line = QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), path);
    log(line, false);
    ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, false);
    sessionLogs()->AppendOperationMessage(line);
    addFileToDelete(item);
    // Elsewhere than on the dedup server the account's folder of this computer leads the path.
    const QString rooted = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    mDeleted << (mAccount.dedupServer ? rooted : withoutFirstComponent(rooted));
}

void ArchiveCleanupDeleteSession::deleteDidReceiveData(const QVariantList &results)
{
    for (const QVariant &result : results) {
        const QString item = result.toMap().value(QStringLiteral("FilePath")).toString();
        if (item.isEmpty())
            continue;
        const QString line =
            QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), item.mid(1));
        log(line, false);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, false);
        if (mAccount.vorn)
            mDeleted << item.mid(1);
        else
            addFileToDelete(item);
    }
}

QString ArchiveCleanupDeleteSession::restoreDeviceId() const
{
    return mHost.mRestoreDeviceId();
}

bool ArchiveCleanupDeleteSession::isW2Account() const
{
    return mHost.isW2Account();
}

void ArchiveCleanupDeleteSession::deleteDidReceiveErrors(const QString &item)
{
    if (item.isEmpty())
        return;
    log(QStringLiteral("\nFailed deleting file: %1").arg(item));
    sessionLogs()->setOperationStatus(item);
    if (mNotify)
        mNotify(QStringLiteral("DeleteOperationDidReceiveError"), QStringLiteral("Error"));
    // The listing drops it too: the cleanup listed it as gone from this computer, and the next
    // rebuild of the listing brings back whatever the account still holds.
    addFileToDelete(item);
}

void ArchiveCleanupDeleteSession::addFileToDelete(const QString &path)
{
    mListingDeletes << path;
}

void ArchiveCleanupDeleteSession::flushListingDeletes()
{
    OnlineListingQueries::addFilesToDeleteLater(std::exchange(mListingDeletes, {}), QStringLiteral("Archive cleanup"));
}

void ArchiveCleanupDeleteSession::deleteDidRetry()
{
    if (mNotify)
        mNotify(QStringLiteral("DeleteOperationDidRetry"), QStringLiteral("Retry"));
}

void ArchiveCleanupDeleteSession::deleteFilesFromCleanupTablesForFilePath(const QString &chunkPath)
{
    trace(QStringLiteral("Sending delete msg for file: %1").arg(chunkPath));
    QString profile = ConsoleUser::sessionUserName();
    if (profile == ConsoleUserWatch::kNobody) {
        profile = mHost.profileNameBeforeLockingScreen();
        trace(QStringLiteral("Profile name during screen lock: %1").arg(profile));
    }
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("ArchiveCleanup")},
                    {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), profile},
                                                         {QStringLiteral("UserName"), mHost.accountName()},
                                                         {QStringLiteral("state"), QStringLiteral("deleted")},
                                                         {QStringLiteral("filePath"), chunkPath}}}},
                   0);
}

void ArchiveCleanupDeleteSession::deleteFilesForRenamedmpc(const QString &folder)
{
    QFile list(mListPath);
    if (list.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines)
            deleteDidReceiveData(folder + line);
    }
    flushListingDeletes();
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
}

void ArchiveCleanupDeleteSession::recordSession()
{
    mHost.sendSessionLogInformationWithOperation(
        QStringLiteral("Archive Cleanup"), mTotal, 0, mSessionFilePath,
        ZPUtilityBase::getSessionDurationWithStartDate(mStartTime, ZPUtilityBase::getSessionLogTime()), false);
}

void ArchiveCleanupDeleteSession::end(bool resetWindow)
{
    flushListingDeletes();
    QFile::remove(mListPath);
    mHost.setBackupOrDeleteInProgress(false);
    if (mEnded)
        mEnded(resetWindow);
}

void ArchiveCleanupDeleteSession::deleteDidFinishSuccessfully(VornDeleteController &)
{
    finished();
}

void ArchiveCleanupDeleteSession::deleteDidFinishSuccessfully(RSyncDeleteController &)
{
    finished();
}

void ArchiveCleanupDeleteSession::finished()
{
    trace(QStringLiteral("deleteDidFinishSuccessfully"));
    mDeleted.clear();
    // Before the engine hears "bckp", which has it refresh the listing.
    flushListingDeletes();
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
    log(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    log(QStringLiteral("\nDeleted successfully"));
    log(QString(50, QLatin1Char('-')) + QLatin1Char('\n'));
    trace(QStringLiteral("Deleted successfully"));
    app::AppOnlineLogController *logs = sessionLogs();
    logs->AppendOperationMessage(QStringLiteral("Deleted successfully"));
    logs->setOperationStatus(QStringLiteral("Success"));
    // The shell uploads the session and records it in the day's file.
    mHost.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), QStringLiteral("Delete")}});
    recordSession();
    end(true);
}

void ArchiveCleanupDeleteSession::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    failed(message);
}

void ArchiveCleanupDeleteSession::deleteDidFailWithError(const QString &message, RSyncDeleteController &)
{
    failed(message);
}

void ArchiveCleanupDeleteSession::failed(const QString &message)
{
    trace(QStringLiteral("deleteDidFailWithError = %1\n").arg(message));
    flushListingDeletes();
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
    const auto has = [&message](const char *phrase) { return message.contains(QLatin1String(phrase)); };
    // Account-level failures hand over to the sign-out flows instead of ending the session log.
    if (has("account has been cancelled")) {
        mHost.signOutForAccountCancel();
    } else if (has("failed to get the device information") || has("Invalid device id")) {
        // The computer counts as adopted elsewhere.
        mHost.logoutOnMachineAdopt();
    } else if (has("device is deleted/removed.")) {
        mHost.performLogoutOnComputerDelete();
    } else if (!message.isEmpty()) {
        const QString line = QStringLiteral("\nDelete operation failed with error: %1").arg(message);
        log(line);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, true);
        app::AppOnlineLogController *logs = sessionLogs();
        logs->AppendOperationMessage(message);
        logs->setOperationStatus(QStringLiteral("Failure"));
        mHost.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), QStringLiteral("Delete")}});
        log(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
        recordSession();
    }
    end(true);
    if (has("encryption verification failed"))
        mHost.ShowAlertForEncryptionVerification();
}

void ArchiveCleanupDeleteSession::deleteDidCancel(VornDeleteController &)
{
    log(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    sessionLogs()->setOperationStatus(QStringLiteral("Cancelled"));
    recordSession();
    end(false);
}
