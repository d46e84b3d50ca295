#include "engine/shell/ControllerRestoreSearch.h"

#include "common/account/ZPUtility.h"

#include <utility>

ControllerRestoreSearch::ControllerRestoreSearch(std::unique_ptr<SearchController> search, QString deviceId,
                                                 bool dedupTrash)
    : mSearch(std::move(search)),
      mRsyncListing(dynamic_cast<RSyncSearchController *>(mSearch.get()) != nullptr),
      mDeviceId(std::move(deviceId)), mDedupTrash(dedupTrash)
{
    mSearch->setDelegate(this);
}

ControllerRestoreSearch::ControllerRestoreSearch(std::unique_ptr<SearchController> search, Local local)
    : mCatalogue(std::make_unique<engine::EngineSupportFileManager>()), mSearch(std::move(search)),
      mRsyncListing(false), mLocal(true), mStoreFolder(std::move(local.storeFolder)),
      mDeviceId(std::move(local.deviceId))
{
    mCatalogue->setDestinationDrive(local.drive);
    mSearch->setMQVSupportFileManger(mCatalogue.get());
    mSearch->setMIsLocalSearch(true);
    mSearch->setDelegate(this);
}

ControllerRestoreSearch::~ControllerRestoreSearch()
{
    mCallbacks = {};
    if (mSearch->isRunning())
        mSearch->cancelSearch();
}

void ControllerRestoreSearch::start(const QString &folder, Callbacks callbacks)
{
    mCallbacks = std::move(callbacks);
    mFolder = folder;
    while (mFolder.endsWith(QLatin1Char('/')))
        mFolder.chop(1);
    if (mLocal) {
        // A folder listing of the drive's listing: "/" and the folder below the account's folder.
        QString root = mFolder;
        if (!mStoreFolder.isEmpty() && root.startsWith(mStoreFolder + QLatin1Char('/')))
            root = root.mid(mStoreFolder.size());
        mSearch->setOpType(1);
        mSearch->setPathRoot(root.startsWith(QLatin1Char('/')) ? root : QLatin1Char('/') + root);
        mSearch->setSearchKey(QString());
        mSearch->startLocalSearch();
        return;
    }
    if (mRsyncListing) {
        // A nightly version's folder is listed from that version's module ("zephane" and the
        // version): the root begins with the version, then the folder inside it.
        const QStringList parts = ZPUtility::parentFolderAndFilePath(folder);
        QString inner = parts.value(1);
        while (inner.size() > 1 && inner.endsWith(QLatin1Char('/')))
            inner.chop(1);
        mSearch->setPathRoot(QStringLiteral("%1/%2/").arg(parts.value(0), inner));
        mSearch->setSnapshotVersion(parts.value(0));
        mSearch->setParentFolderPath(inner);
        mSearch->setSearchKey(QString());
    } else {
        mSearch->setPathRoot(folder);
        mSearch->setSearchKey(QStringLiteral("/"));
    }
    mSearch->startSearch();
}

void ControllerRestoreSearch::cancel()
{
    mCallbacks = {};
    mSearch->cancelSearch();
}

void ControllerRestoreSearch::searchDidReceiveData(const QVariantList &files, SearchController &)
{
    if (!mCallbacks.received)
        return;
    if (mLocal && !mStoreFolder.isEmpty()) {
        QVariantList below;
        for (const QVariant &value : files) {
            QVariantMap file = value.toMap();
            file.insert(QStringLiteral("FileName"),
                        mStoreFolder + file.value(QStringLiteral("FileName")).toString());
            below.append(file);
        }
        mCallbacks.received(below);
        return;
    }
    if (!mRsyncListing) {
        mCallbacks.received(files);
        return;
    }
    QVariantList below;
    for (const QVariant &value : files) {
        QVariantMap file = value.toMap();
        file.insert(QStringLiteral("FileName"),
                    mFolder + QLatin1Char('/') + file.value(QStringLiteral("FileName")).toString());
        below.append(file);
    }
    mCallbacks.received(below);
}

void ControllerRestoreSearch::searchDidFinishSuccessfully(SearchController &)
{
    // The results are taken: the listing the local search opened closes.
    if (mLocal)
        mSearch->closeFileSearchDBQuery();
    if (const auto finished = std::exchange(mCallbacks.finished, nullptr))
        finished();
}

void ControllerRestoreSearch::searchDidFailWithError(const QString &error, SearchController &)
{
    if (const auto failed = std::exchange(mCallbacks.failed, nullptr))
        failed(error);
}
