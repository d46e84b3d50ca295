#include "app/restore/RestoreDeleteFlow.h"

#include "app/foundation/AppListingUpdaters.h"
#include "app/foundation/OnlineListingQueries.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/ConsoleUser.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/restore/RestoreHost.h"
#include "app/search/DeleteQuestion.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
}

app::AppOnlineLogController *onlineLog()
{
    return app::AppOnlineLogController::SharedOnlineLogController();
}

QString withoutLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

} // namespace

RestoreDeleteFlow::RestoreDeleteFlow(RestoreHost &host, Hooks hooks, QObject *parent)
    : QObject(parent), mHost(host), mHooks(std::move(hooks))
{
}

void RestoreDeleteFlow::deleteRestoreSet(const QStringList &paths, bool vornAccount)
{
    if (refusedWhileRunning())
        return;
    if (paths.isEmpty()) {
        mHooks.status(localized("No items selected"));
        return;
    }
    if (!vornAccount && refusedSnapshot(paths))
        return;
    if (mHooks.alert(deleteQuestionNaming(paths), QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
        return;
    mLocal = false;
    mSister = !vornAccount;
    start(paths);
}

void RestoreDeleteFlow::deleteItem(const QString &path)
{
    if (path.isEmpty())
        return;
    if (refusedWhileRunning())
        return;
    // A row of a sister account's snapshot is refused as the whole set's delete refuses it.
    if (!mHost.isVornUser() && refusedSnapshot({path}))
        return;
    if (mHooks.alert(deleteQuestionNaming({path}), QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
        return;
    mLocal = false;
    mSister = !mHost.isVornUser();
    start({path});
}

bool RestoreDeleteFlow::refusedSnapshot(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.contains(QLatin1String("BackUp_nightly."))) {
            mHooks.alert(localized("The snapshot files selected cannot be deleted."), QStringLiteral("OK"), {},
                         QVAlertButton::Default);
            return true;
        }
    }
    return false;
}

bool RestoreDeleteFlow::refusedWhileRunning()
{
    if (!mRunning)
        return false;
    mHooks.alert(localized("Unable to proceed as another instance of the delete operation is underway."),
                 QStringLiteral("OK"), {}, QVAlertButton::Default);
    return true;
}

void RestoreDeleteFlow::deleteLocalSet(const LocalDeleteSet &set, const QString &drive,
                                       const QString &destination)
{
    if (refusedWhileRunning())
        return;
    if (set.paths.isEmpty()) {
        mHooks.status(localized("No items selected"));
        return;
    }
    QStringList named;
    for (const QString &path : set.paths)
        named.append(QLatin1Char('/') + path);
    if (mHooks.alert(deleteQuestionNaming(named), QStringLiteral("Yes"), QStringLiteral("No"), QVAlertButton::Alternate) != 1)
        return;
    mLocal = true;
    mSister = false;
    mLocalSet = set;
    mLocalDestination = destination;
    mLocalDrive = drive;
    start(named);
}

QString RestoreDeleteFlow::operationName() const
{
    return mLocal ? QStringLiteral("Local Delete") : QStringLiteral("Delete");
}

bool RestoreDeleteFlow::start(const QStringList &items)
{
    mRunning = true;
    mHooks.setDeleteEnabled(false);
    mHooks.status(QString());
    if (mHooks.busy)
        mHooks.busy(localized("Deleting..."));
    mLog.begin(QStringLiteral("Delete"), localized(mLocal ? "Local Delete Operation" : "Delete Operation"),
               mLocal ? mLocalDrive : QString());
    mItemCount = items.size();
    // A doubled backslash in a path is written as one.
    mLog.write(QStringLiteral("\nDelete Content:\n%1\n")
                   .arg(items.join(QLatin1Char('\n')))
                   .replace(QStringLiteral("\\\\"), QStringLiteral("\\")));
    bool started = false;
    if (mLocal) {
        started = mHost.startLocalDelete({mLocalSet.fileGroups, mLocalSet.folders, mLocalDestination}, *this);
    } else if (mSister) {
        // The sister service's delete script names paths without their leading "/".
        QStringList relative;
        for (const QString &item : items)
            relative.append(withoutLeadingSlash(item));
        started = mHost.startSisterDelete(relative, *this);
    } else {
        started = mHost.startAccountDelete(items, *this);
    }
    if (!started) {
        trace(QStringLiteral("The delete could not start"));
        mLog.end(false, {}, QStringLiteral("Delete failed: the delete could not start"));
        ended();
        mHooks.status(localized("Unable to delete. Try later."));
        return false;
    }
    return true;
}

void RestoreDeleteFlow::ended()
{
    mRunning = false;
    mLocal = false;
    mSister = false;
    mLocalSet = {};
    mHooks.setDeleteEnabled(true);
    if (mHooks.busy)
        mHooks.busy(QString());
    mHost.setBackupOrRestoreActive(false);
}

void RestoreDeleteFlow::logReport(const QString &status)
{
    mHost.sendLogReportDetailsToDaemonWithDetails(
        {{QStringLiteral("operationType"), QStringLiteral("Delete")}, {QStringLiteral("operationStatus"), status}});
}

void RestoreDeleteFlow::handSession()
{
    mHost.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), operationName()}});
    mHost.sendSessionLogInformationWithOperation(operationName(), mItemCount, 0, mLog.path(), mLog.duration(),
                                                 false);
}

void RestoreDeleteFlow::started()
{
    mDeletedContents.clear();
    mDeletedDictionary.clear();
    mListingDeletes.clear();
    mHost.setBackupOrRestoreActive(true);
    // The shell's session keeper starts afresh, so its upload carries this run's lines.
    onlineLog()->startViewOperation(QStringLiteral("Success"));
}

void RestoreDeleteFlow::deleteDidStart(VornDeleteController &)
{
    started();
}

void RestoreDeleteFlow::deleteDidStart(RSyncDeleteController &)
{
    started();
}

bool RestoreDeleteFlow::isW2Account() const
{
    return mHost.isW2Account();
}

void RestoreDeleteFlow::logDeleted(const QString &shown, bool toOnlineLog)
{
    const QString line =
        QStringLiteral("Deleted [%1] File: %2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), shown);
    mLog.write(line, false);
    ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, false);
    if (toOnlineLog)
        onlineLog()->AppendOperationMessage(line);
}

void RestoreDeleteFlow::deleteDidReceiveData(const QString &item)
{
    if (!item.startsWith(QLatin1Char('/')))
        return;
    QString path = item.mid(1);
    const QString top = path.section(QLatin1Char('/'), 0, 0);
    const bool dedup = ZPUtilityBase::isDedupServer();
    if (dedup)
        path = path.section(QLatin1Char('/'), 1);
    if (path.isEmpty())
        return;
    logDeleted(path, true);
    // A local device's items leave the tree and its listing once the whole delete has ended.
    if (mLocal)
        return;
    mHooks.removeFromTree(QLatin1Char('/') + path);
    mListingDeletes.append(item);
    if (dedup) {
        mDeletedContents.append(QLatin1Char('/') + path);
    } else {
        const QString rest = path.mid(top.size());
        if (!rest.isEmpty())
            mDeletedDictionary[top].append(rest);
    }
}

void RestoreDeleteFlow::deleteDidReceiveData(const QVariantList &results)
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    for (const QVariant &value : results) {
        const QString reported = value.toMap().value(QStringLiteral("FilePath")).toString();
        QString path = reported.mid(1);
        if (dedup)
            path = path.section(QLatin1Char('/'), 1);
        if (path.isEmpty())
            continue;
        logDeleted(path, false);
        mHooks.removeFromTree(QLatin1Char('/') + withoutLeadingSlash(path));
        mListingDeletes.append(reported);
    }
}

void RestoreDeleteFlow::deleteDidReceiveErrors(const QString &item)
{
    if (!item.isEmpty()) {
        trace(QStringLiteral("Delete error: %1").arg(item));
        mLog.write(item);
    }
    mHooks.setDeleteEnabled(true);
}

void RestoreDeleteFlow::localDeleteEnded()
{
    const bool dedup = ZPUtilityBase::isDedupServer();
    // The tree shows a dedup device's paths without the computer's folder.
    const auto shown = [dedup](const QString &path) {
        return dedup ? QLatin1Char('/') + path.section(QLatin1Char('/'), 2) : path;
    };
    QStringList listing;
    for (const QString &folder : std::as_const(mLocalSet.folders)) {
        listing.append(QStringLiteral("/%1/").arg(folder));
        mHooks.removeFromTree(shown(QLatin1Char('/') + folder));
    }
    for (const QStringList &group : std::as_const(mLocalSet.fileGroups)) {
        for (const QString &file : group) {
            listing.append(file);
            mHooks.removeFromTree(shown(file));
        }
    }
    if (listing.isEmpty())
        return;
    if (!dedup) {
        // Journaled in the device's listing folder; the engine's next merge takes the rows out.
        const auto updater = AppLocalListingUpdater::sharedDBManager();
        for (const QString &path : std::as_const(listing))
            updater->addFileToDelete(path);
        return;
    }
    mHost.sendData({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                    {QStringLiteral("data"),
                     QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                 {QStringLiteral("UserName"), mHost.accountName()},
                                 {QStringLiteral("Location"), QStringLiteral("Local")},
                                 {QStringLiteral("deleteArray"), listing}}}},
                   0);
}

void RestoreDeleteFlow::journalListingDeletes()
{
    // What went before an end of any kind is gone from the account all the same.
    OnlineListingQueries::addFilesToDeleteLater(std::exchange(mListingDeletes, {}),
                                                QStringLiteral("Restore delete"));
}

void RestoreDeleteFlow::deleteDidFinishSuccessfully(VornDeleteController &)
{
    succeeded();
}

void RestoreDeleteFlow::deleteDidFinishSuccessfully(RSyncDeleteController &)
{
    succeeded();
}

void RestoreDeleteFlow::succeeded()
{
    if (mHooks.succeeded)
        mHooks.succeeded();
    const QString account = mHost.accountName();
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
    journalListingDeletes();
    bool tell = false;
    if (mLocal) {
        localDeleteEnded();
        mHost.updateLocalBackupUsedSpace();
    } else if (ZPUtilityBase::isDedupServer() && !mDeletedContents.isEmpty()) {
        tell = QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("RestoreDeletedFilesList"), account),
                                         mDeletedContents.join(QLatin1Char('\n')));
    } else if (!mDeletedDictionary.isEmpty()) {
        QVariantMap dictionary;
        for (auto it = mDeletedDictionary.cbegin(); it != mDeletedDictionary.cend(); ++it)
            dictionary.insert(it.key(), it.value());
        tell = PropertyList::write(
            QVAccountFiles::setting(QStringLiteral("RestoreDeletedFilesProductionList"), account), dictionary);
    }
    if (tell)
        mHost.sendData({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")},
                        {QStringLiteral("data"),
                         QVariantMap{{QStringLiteral("Profile"), ConsoleUser::sessionUserName()},
                                     {QStringLiteral("UserName"), account},
                                     {QStringLiteral("Location"), QStringLiteral("Online")}}}},
                       0);
    mDeletedContents.clear();
    mDeletedDictionary.clear();
    mLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    mLog.write(QStringLiteral("\nDeleted successfully"));
    mLog.write(QString(50, QLatin1Char('-')) + QLatin1Char('\n'));
    trace(QStringLiteral("Deleted successfully"));
    onlineLog()->AppendOperationMessage(localized("Deleted successfully"));
    onlineLog()->setOperationStatus(QStringLiteral("Success"));
    handSession();
    mHooks.status(localized("Deleted successfully"));
    ended();
    logReport(QStringLiteral("Success"));
}

void RestoreDeleteFlow::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    failed(message);
}

void RestoreDeleteFlow::deleteDidFailWithError(const QString &message, RSyncDeleteController &)
{
    failed(message);
}

void RestoreDeleteFlow::failed(const QString &message)
{
    mHooks.setDeleteEnabled(true);
    journalListingDeletes();
    const bool accountCancelled = message.contains(localized("account has been cancelled"));
    const bool deviceUnknown = message.contains(localized("failed to get the device information")) ||
                               message.contains(localized("Invalid device id"));
    // These endings sign out before anything is recorded; the account's session goes with them.
    const bool noRecord = accountCancelled || deviceUnknown ||
                          message.contains(QLatin1String(
                              "Unable to perform the delete operation.\nReason: Device is deleted/removed."));
    if (!message.isEmpty() && !noRecord) {
        const QString line =
            message.contains(QLatin1String("unauthorized user"))
                ? QStringLiteral("\nUnable to continue the delete operation.\n Reason : Unexpected error.")
                : QStringLiteral("\nDelete operation failed with error: %1").arg(message);
        mLog.write(line);
        ZPBackupProgressLogger::progressLogger()->logSyncInteractiveSession(line, true);
        onlineLog()->AppendOperationMessage(line);
        onlineLog()->setOperationStatus(QStringLiteral("Failure"));
        mHost.sessionLogsUploadWithOperationsDetails({{QStringLiteral("opType"), operationName()}});
        mLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
        mHost.sendSessionLogInformationWithOperation(operationName(), mItemCount, 0, mLog.path(),
                                                     mLog.duration(), false);
    } else if (!noRecord) {
        // A failure without a reason still closes its log, so the run is not read as unfinished.
        mLog.write(QStringLiteral("\nEnd Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    }
    if (accountCancelled)
        mHost.signOutForAccountCancel();
    else if (deviceUnknown)
        mHost.logoutOnMachineAdopt();
    // The service's own refusal spells it with a capital: the computer is gone all the same.
    if (message.contains(QLatin1String("device is deleted/removed"), Qt::CaseInsensitive)) {
        // The shell's in-progress mark stays with the account it signs out.
        mRunning = false;
        if (mHooks.busy)
            mHooks.busy(QString());
        mHost.performLogoutOnComputerDelete();
        return;
    }
    ended();
    mHooks.status(localized("Unable to delete. Try later."));
    if (message.toLower().contains(QLatin1String("encryption verification failed")))
        mHost.ShowAlertForEncryptionVerification();
    // A failed delete is reported as what it is.
    logReport(QStringLiteral("Failure"));
}

void RestoreDeleteFlow::deleteDidCancel(VornDeleteController &)
{
    journalListingDeletes();
    mLog.write(QStringLiteral("End Time: %1").arg(ZPUtilityBase::getSessionLogTime()));
    // A cancelled run is recorded for the day but not uploaded.
    mHost.sendSessionLogInformationWithOperation(operationName(), mItemCount, 0, mLog.path(), mLog.duration(),
                                                 false);
    ended();
    mHooks.status(QString());
    logReport(QStringLiteral("Success"));
}
