#include "engine/foundation/ThumbnailOperationQueue.h"

#include "engine/foundation/AccountKeyChecks.h"
#include "engine/foundation/UserDS.h"
#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/FileModes.h"
#include "common/platform/OperationQueue.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

ThumbnailOperationQueue::ThumbnailOperationQueue(const ClientUser &user)
    : mUser(user), mWork(std::make_unique<OperationQueue>(1, QStringLiteral("ThumbnailOperationManager")))
{
}

ThumbnailOperationQueue::~ThumbnailOperationQueue() = default;

void ThumbnailOperationQueue::install()
{
    UserDS::userDsObject()->setThumbnailManagerFactory(
        [](const ClientUser &user) { return std::make_shared<ThumbnailOperationQueue>(user); });
}

void ThumbnailOperationQueue::setMDestinationPath(const QString &path)
{
    std::lock_guard lock(mMutex);
    mDestination = path;
}

QString ThumbnailOperationQueue::mDestinationPath() const
{
    std::lock_guard lock(mMutex);
    return mDestination;
}

void ThumbnailOperationQueue::setProfile(const QString &profile)
{
    std::lock_guard lock(mMutex);
    mProfile = profile;
}

void ThumbnailOperationQueue::addToCraeteThumbnail(const QString &path)
{
    QStringList batch;
    {
        std::lock_guard lock(mMutex);
        if (mPathSet.contains(path))
            return;
        mPathSet.insert(path);
        mPaths.append(path);
        if (mPaths.size() < kBatchSize)
            return;
        batch = std::exchange(mPaths, {});
        mPathSet.clear();
    }
    queueBatch(batch);
}

void ThumbnailOperationQueue::creatAndUploadResidualThumbnail()
{
    QStringList batch;
    {
        std::lock_guard lock(mMutex);
        batch = std::exchange(mPaths, {});
        mPathSet.clear();
    }
    if (!batch.isEmpty())
        queueBatch(batch);
    mIsLastUpload = true;
}

void ThumbnailOperationQueue::queueBatch(const QStringList &paths)
{
    {
        std::lock_guard lock(mMutex);
        ++mBatchesRunning;
    }
    mWork->addOperation([self = shared_from_this(), paths] {
        self->createAndUploadThumbnails(paths);
        if (self->mIsLastUpload)
            UserDS::userDsObject()->thumbnailJobFinishedForUser(self->mUser.UserName());
    });
}

ThumbnailUserDetails ThumbnailOperationQueue::userDetails() const
{
    std::lock_guard lock(mMutex);
    return detailsOf(mUser, mDestination, mProfile);
}

ThumbnailUserDetails ThumbnailOperationQueue::detailsOf(const ClientUser &user, const QString &destination,
                                                        const QString &profile)
{
    const AccountType type = UserDS::userDsObject()->typeOfUser(user.UserName());
    const bool dedup = type == AccountType::DedupDBFetch || type == AccountType::Dedup;
    ThumbnailUserDetails details;
    details.userName = user.UserName();
    details.password = user.EncodedPwd();
    details.server = user.VornServerIP();
    details.port = user.Port();
    details.isVornUser = true;
    details.isDefaultKey = user.isDefaultKey();
    details.privateKey = user.EncodedPrivKey();
    details.executable =
        ZPLocalizedString(dedup ? QStringLiteral("ExecuterPathDedupVorn") : QStringLiteral("ExecuterPathVorn"));
    details.destination = destination;
    details.serverIP = user.serverIP();
    details.profile = profile;
    return details;
}

QString ThumbnailOperationQueue::keyFilePath(const QString &user)
{
    return StandardPath::standardize(ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath"))) +
           QLatin1Char('/') + user + QStringLiteral("/ZPKey.txt");
}

void ThumbnailOperationQueue::writeKeyFile(const ClientUser &user)
{
    const QString name = user.UserName();
    if (user.isDefaultKey() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") ||
        name == QLatin1String("."))
        return;
    // The encoded key where the account keeps its key in the engine's form, else the plain one.
    const QString key = AccountKeyChecks::keyMarked(name) ? user.EncodedPrivKey() : user.PrivateKey();
    // An empty key would only overwrite a good key file.
    if (key.isEmpty())
        return;
    const QString path = keyFilePath(name);
    FileModes::makeFolder(QFileInfo(path).path());
    if (!SafeFile::replace(path, encryptedString(key).toUtf8(), 0600))
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("The key file of %1 for its thumbnails was not written").arg(name), false);
}

void ThumbnailOperationQueue::createAndUploadThumbnails(const QStringList &paths)
{
    std::shared_ptr<ThumbnailController> controller;
    if (!paths.isEmpty() && !mUser.UserName().isEmpty()) {
        writeKeyFile(mUser);
        int inFlight = 0;
        {
            std::lock_guard lock(mMutex);
            inFlight = int(mControllers.size());
        }
        const QString root =
            StandardPath::standardize(ZPLocalizedString(QStringLiteral("RootUserFolder"))
                                          .replace(QStringLiteral("%@"), mUser.UserName()));
        const QString folder =
            QStringLiteral("%1/Thumbs_%2_%3")
                .arg(root, QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy-HH-mm-ss.zzz")))
                .arg(inFlight);
        QDir(folder).removeRecursively();
        if (!QDir().mkdir(folder))
            ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Thumbnail batch folder %1 could not be made").arg(folder), false);
        controller = std::make_shared<ThumbnailController>(folder, userDetails());
        controller->setDelegate(shared_from_this());
        {
            std::lock_guard lock(mMutex);
            mControllers.push_back(controller);
        }
        controller->startThumbnailGenerationAndUploadForFiles(paths, mIsLastUpload);
    }
    std::lock_guard lock(mMutex);
    --mBatchesRunning;
    mIdle.notify_all();
}

void ThumbnailOperationQueue::didThumbnailOperationFinished(ThumbnailController *controller)
{
    std::shared_ptr<ThumbnailController> last;
    {
        std::lock_guard lock(mMutex);
        for (auto it = mControllers.begin(); it != mControllers.end(); ++it) {
            if (it->get() == controller) {
                last = *it;
                mControllers.erase(it);
                break;
            }
        }
        mIdle.notify_all();
    }
    if (last)
        last->setDelegate(nullptr);
}

int ThumbnailOperationQueue::ctrlCount() const
{
    std::lock_guard lock(mMutex);
    return int(mControllers.size());
}
