#include "restore/RestoreDeleteFlow.h"

#include "foundation/AppListingUpdaters.h"
#include "logging/ZPBackupProgressLogger.h"
#include "platform/PropertyList.h"
#include "platform/ZPLocalizedString.h"
#include "restore/RestoreHost.h"
#include "signin/QVAccountFiles.h"
#include "utility/ZPUtilityBase.h"
#include "platform/ConsoleUser.h"

namespace {

QString localized(const char *text)
{
    return ZPLocalizedString(QString::fromUtf8(text));
}

void trace(const QString &text)
{
    ZPBackupProgressLogger::progressLogger()->logAppInterfaceTrace(text, true);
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
    if (!vornAccount) {
        for (const QString &path : paths) {
            if (path.contains(QLatin1String("BackUp_nightly."))) {
                mHooks.alert(localized("The snapshot files selected cannot be deleted."), QStringLiteral("OK"), {});
                return;
            }
        }
    }
    if (mHooks.alert(deleteQuestion(paths), QStringLiteral("Yes"), QStringLiteral("No")) != 1)
        return;
    mLocal = false;
    start(paths);
}

void RestoreDeleteFlow::deleteItem(const QString &path)
{
    if (path.isEmpty())
        return;
    if (refusedWhileRunning())
        return;
    if (mHooks.alert(deleteQuestion({path}), QStringLiteral("Yes"), QStringLiteral("No")) != 1)
        return;
    mLocal = false;
    start({path});
}

QString RestoreDeleteFlow::deleteQuestion(const QStringList &paths)
{
    // The question names what goes, so a set wider than the user meant shows before it is lost.
    constexpr int kNamed = 10;
    QString text = localized("Would you like to delete the selected item(s)?") + QStringLiteral("\n");
    for (const QString &path : paths.mid(0, kNamed))
        text += QStringLiteral("\n") + path;
    if (paths.size() > kNamed)
        text += QStringLiteral("\n") + tr("and %n more", nullptr, int(paths.size() - kNamed));
    return text;
}

bool RestoreDeleteFlow::refusedWhileRunning()
{
    if (!mRunning)
        return false;
    mHooks.alert(localized("Unable to proceed as another instance of the delete operation is underway."),
                 QStringLiteral("OK"), {});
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
    if (mHooks.alert(deleteQuestion(named), QStringLiteral("Yes"), QStringLiteral("No")) != 1)
        return;
    mLocal = true;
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
    mLog.write(QStringLiteral("\nDelete Content:\n%1\n").arg(items.join(QLatin1Char('\n'))));
    const bool started = mLocal ? mHost.startLocalDelete({mLocalSet.fileGroups, mLocalSet.folders, mLocalDestination}, *this)
                                : mHost.startAccountDelete(items, *this);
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

void RestoreDeleteFlow::deleteDidStart(VornDeleteController &)
{
    mDeletedContents.clear();
    mDeletedDictionary.clear();
    mHost.setBackupOrRestoreActive(true);
}

void RestoreDeleteFlow::deleteDidReceiveData(const QString &item)
{
    if (!item.startsWith(QLatin1Char('/')))
        return;
    QString path = item.mid(1);
    const bool dedup = ZPUtilityBase::isDedupServer();
    if (dedup)
        path = path.section(QLatin1Char('/'), 1);
    if (path.isEmpty())
        return;
    mLog.write(QStringLiteral("Deleted [%1] File: /%2").arg(ZPUtilityBase::getSessionLogTime().toUpper(), path), false);
    // A local device's items leave the tree and its listing once the whole delete has ended.
    if (mLocal)
        return;
    mHooks.removeFromTree(QLatin1Char('/') + path);
    if (dedup) {
        mDeletedContents.append(QLatin1Char('/') + path);
    } else {
        const QString top = path.section(QLatin1Char('/'), 0, 0);
        const QString rest = path.mid(top.size());
        if (!rest.isEmpty())
            mDeletedDictionary[top].append(rest);
    }
}

void RestoreDeleteFlow::deleteDidReceiveErrors(const QString &item)
{
    if (!item.isEmpty()) {
        trace(QStringLiteral("Delete error: %1").arg(item));
        mLog.write(QStringLiteral("Delete error: %1").arg(item));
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

void RestoreDeleteFlow::deleteDidFinishSuccessfully(VornDeleteController &)
{
    if (mHooks.succeeded)
        mHooks.succeeded();
    const QString account = mHost.accountName();
    mHost.notifyDaemonWithOpCode(QStringLiteral("bckp"), std::nullopt);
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
    trace(QStringLiteral("Deleted successfully"));
    mLog.end(true, QStringLiteral("Deleted successfully"), {});
    handSession();
    mHooks.status(localized("Deleted successfully"));
    ended();
    logReport(QStringLiteral("Success"));
}

void RestoreDeleteFlow::deleteDidFailWithError(const QString &message, VornDeleteController &)
{
    mHooks.setDeleteEnabled(true);
    if (message.contains(QLatin1String("account has been cancelled"))) {
        trace(QStringLiteral("Delete failed: the account has been cancelled"));
    } else if (message.contains(QLatin1String("failed to get the device information")) ||
               message.contains(QLatin1String("Invalid device id"))) {
        mHost.logoutOnMachineAdopt();
    } else if (!message.isEmpty()) {
        trace(message.contains(QLatin1String("unauthorized user"))
                  ? QStringLiteral("\nUnable to continue the delete operation.\n Reason : Unexpected error.")
                  : QStringLiteral("\nDelete operation failed with error: %1").arg(message));
    }
    mLog.end(false, {}, QStringLiteral("Delete operation failed with error: %1").arg(message));
    handSession();
    if (message.contains(QLatin1String("device is deleted/removed"))) {
        mRunning = false;
        if (mHooks.busy)
            mHooks.busy(QString());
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
    mLog.end(false, {}, QStringLiteral("Delete cancelled"));
    handSession();
    ended();
    mHooks.status(QString());
    logReport(QStringLiteral("Success"));
}
