// The local-device delete of VornDeleteController: lookups in the device's listing database, then
// one portable engine run per lookup, one run at a time.
#include "common/vorn/VornDeleteController.h"

#include "common/account/User.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"
#include "common/vorn/VornListFiles.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// A chosen folder without its surrounding slashes; "" for the device's top.
QString bareFolder(const QString &folder)
{
    QString bare = folder;
    while (bare.startsWith(QLatin1Char('/')))
        bare.remove(0, 1);
    while (bare.endsWith(QLatin1Char('/')))
        bare.chop(1);
    return bare;
}

QString folderRoot(const QString &folder)
{
    const QString bare = bareFolder(folder);
    return bare.isEmpty() ? QString() : QLatin1Char('/') + bare;
}

} // namespace

void VornDeleteController::startLocalDelete()
{
    mDeleteSetWithMPC.clear();
    mDeleteEngineCount = 0;
    mFoundItems.clear();
    mIsLocalDelete = true;
    mIsArchiveCleanup = false;
    if (mDelegateObj)
        mDelegateObj->deleteDidStart(*this);
    mDeletionCancel = false;
    isOperationTerminated = false;
    setRunningState(true);
    mFolderCountForDelete = 0;
    mFileCountForDelete = 0;
    mRestoreDeviceId = ZPUtilityBase::isDedupServer() && mDelegateObj ? mDelegateObj->restoreDeviceId() : QString();
    mDeleteMaxEngineCount = unsigned(mFolderSetFordelete.size() + mFileSetForDelete.size());
    fetchFilesForLocalFolder.reset();
    fetchFilesForLocalFiles.reset();
    if (mDeleteMaxEngineCount == 0) {
        // Nothing chosen: nothing to run, and the view still hears the end.
        setRunningState(false);
        if (mDelegateObj)
            mDelegateObj->deleteDidFinishSuccessfully(*this);
        return;
    }
    const auto make = [this](int kind) {
        auto search = std::make_unique<VornSearchController>();
        search->setDelegate(this);
        search->setExecutorPath(executorPath());
        search->setSearchKey(QString());
        search->setOpType(kind);
        search->setMIsLocalSearch(true);
        return search;
    };
    if (!mFolderSetFordelete.isEmpty()) {
        fetchFilesForLocalFolder = make(1);
        fetchFilesForLocalFolder->setPathRoot(folderRoot(mFolderSetFordelete.first()));
        fetchFilesForLocalFolder->startLocalSearch();
    }
    if (!mFileSetForDelete.isEmpty()) {
        fetchFilesForLocalFiles = make(2);
        fetchFilesForLocalFiles->setPathRoot(mFileSetForDelete.first().value(0));
        fetchFilesForLocalFiles->startLocalSearchForFiles(mFileSetForDelete.first());
    }
}

void VornDeleteController::searchDidReceiveData(const QVariantList &records, VornSearchController &)
{
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        mFoundItems.append(QStringLiteral("/%1/%2").arg(record.value(QStringLiteral("folderID")).toString(),
                                                        record.value(QStringLiteral("encFilename")).toString()));
    }
    mRelativeFolder =
        records.isEmpty() ? QString() : records.first().toMap().value(QStringLiteral("mpcName")).toString();
}

void VornDeleteController::searchDidFinishSuccessfully(VornSearchController &operation)
{
    if (mDeletionCancel)
        return;
    if (mFoundItems.isEmpty())
        trace(QStringLiteral("No objects in delete set (VornDeleteController searchDidFinishSuccessfully)"));
    handOver(std::exchange(mFoundItems, {}));
    lookUpNext(operation);
}

void VornDeleteController::searchDidFailWithError(const QString &error, VornSearchController &operation)
{
    if (mDeletionCancel)
        return;
    trace(QStringLiteral("Local delete lookup failed: %1").arg(error));
    const QStringList found = std::exchange(mFoundItems, {});
    if (!found.isEmpty()) {
        handOver(found);
    } else if (mDeleteMaxEngineCount > 0) {
        // This lookup gives no run: the delete must not wait for one.
        --mDeleteMaxEngineCount;
    }
    // A folder that could not be looked up is skipped while further folders remain; the view
    // hears of the failure once no further folder lookup follows.
    const bool furtherFolder = &operation == fetchFilesForLocalFolder.get() &&
                               mFolderCountForDelete + 1 < mFolderSetFordelete.size();
    if (!furtherFolder && mDelegateObj)
        mDelegateObj->deleteDidFailWithError(error, *this);
    lookUpNext(operation);
    if (mDeleteMaxEngineCount == 0 && mDeleteEngineCount == 0)
        setRunningState(false);
}

void VornDeleteController::lookUpNext(VornSearchController &operation)
{
    if (&operation == fetchFilesForLocalFiles.get()) {
        if (++mFileCountForDelete < mFileSetForDelete.size()) {
            const QStringList &group = mFileSetForDelete.at(mFileCountForDelete);
            operation.setPathRoot(group.value(0));
            operation.startLocalSearchForFiles(group);
            return;
        }
    } else if (&operation == fetchFilesForLocalFolder.get()) {
        if (++mFolderCountForDelete < mFolderSetFordelete.size()) {
            operation.setPathRoot(folderRoot(mFolderSetFordelete.at(mFolderCountForDelete)));
            operation.setSearchKey(QString());
            operation.startLocalSearch();
            return;
        }
    }
    operation.closeFileSearchDBQuery();
}

// The hand-over runs on the owner's thread (the lookups answer there), which serialises it: a set
// either starts the idle engine or waits for the running one.
void VornDeleteController::handOver(const QStringList &items)
{
    if (mDeleteEngineCount != 0) {
        mDeleteSetWithMPC.append({mRelativeFolder, items});
        return;
    }
    mDeleteEngineCount = 1;
    VornfireDeleteEngineForFiles(items, mRelativeFolder);
}

void VornDeleteController::callVorn()
{
    if (mDeleteSetWithMPC.isEmpty())
        return;
    ++mDeleteEngineCount;
    // A named pair rather than structured bindings: not every compiler lets a lambda capture those.
    const auto next = mDeleteSetWithMPC.takeFirst();
    QPointer<VornDeleteController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, folder = next.first, items = next.second] {
            if (self && !self->mDeletionCancel)
                self->VornfireDeleteEngineForFiles(items, folder);
        },
        Qt::QueuedConnection);
}

void VornDeleteController::VornfireDeleteEngineForFiles(const QStringList &items, const QString &deviceFolder)
{
    mRelativeFolder = deviceFolder;
    setRunningState(true);
    QString error;
    // A private folder of this run's own in the temporary folder (made 0700 under a name no one
    // can guess), removed with the list when the run ends.
    mLocalListFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/QuarvelDelete-XXXXXX"));
    mDeleteListPath.clear();
    if (mLocalListFolder->isValid())
        mDeleteListPath = VornListFiles::writeUnique(mLocalListFolder->path(), QStringLiteral("Delete"), items, &error);
    else
        error = QStringLiteral("cannot make a folder for the delete list: %1").arg(mLocalListFolder->errorString());
    bool started = false;
    if (!mDeleteListPath.isEmpty()) {
        // The account's secrets come as files from the shared argument builder; only they and
        // the port are taken from its list.
        const QStringList shared = buildEngineArguments(DeleteItemsType, {{QStringLiteral("filepath"), mDeleteListPath}});
        const User *user = User::sharedUser();
        QStringList arguments{QStringLiteral("--delete-items"), QStringLiteral("--timeout=900"),
                              QStringLiteral("--xml-output"),   QStringLiteral("--encode"),
                              QStringLiteral("--enc-opt"),      QStringLiteral("--mask-name"),
                              QStringLiteral("--portable")};
        // Without check files that agree with the sign-in's, the stored key may not be this
        // account's: the engine is then not told to use the default key.
        ZPUtilityBase::createTempCheckSums(user->UserName());
        if (ZPUtilityBase::validateCheckSums(user->UserName()))
            arguments.append(QStringLiteral("--def-local=%1").arg(user->isDefaultKey() ? 1 : 0));
        arguments.append(QStringLiteral("--portable-dest=%1").arg(mDestinationPath));
        const QString proxy = proxyArgument();
        if (!proxy.isEmpty())
            arguments.append(proxy);
        if (!user->Port().isEmpty())
            arguments.append(user->Port().startsWith(QLatin1String("--")) ? user->Port()
                                                                           : QStringLiteral("--port=") + user->Port());
        for (const QString &argument : shared)
            if (argument.startsWith(QLatin1String("--password-file=")) || argument.startsWith(QLatin1String("--pvt-key=")))
                arguments.append(argument);
        arguments.append(QStringLiteral("--files-from=%1").arg(mDeleteListPath));
        arguments.append(QStringLiteral("%1@%2::home/%3/%4")
                             .arg(user->UserName().toLower(), user->VornServerIP(), mDestinationPath, deviceFolder));
        started = runEngineArguments(arguments, 1, outputFolderPath(), false, &error);
    }
    if (!started) {
        failUnstartedRun(error);
        return;
    }
    isCLURunning = true;
    trace(QStringLiteral("Start local delete process for %1 items").arg(items.size()));
}

void VornDeleteController::reportLocalFolders()
{
    if (!mDelegateObj)
        return;
    for (const QString &folder : mFolderSetFordelete) {
        const QString bare = bareFolder(folder);
        addFolderToDelete(QLatin1Char('/') + bare);
        mDelegateObj->deleteDidReceiveData(bare.isEmpty() ? QStringLiteral("/") : QStringLiteral("/%1/").arg(bare));
    }
}

void VornDeleteController::addFolderToDelete(const QString &folder)
{
    if (!folder.isNull() && mDelegateObj)
        mDelegateObj->addMListOfFolderDeleteResult(folder);
}

void VornDeleteController::localRunEnded()
{
    if (mDeleteEngineCount > 0)
        --mDeleteEngineCount;
    if (mDeleteMaxEngineCount > 0)
        --mDeleteMaxEngineCount;
    // The delete stays running while runs are still expected.
    setRunningState(mDeleteMaxEngineCount > 0);
    if (mDeleteMaxEngineCount > 0)
        callVorn();
    else
        mIsLocalDelete = false;
}
