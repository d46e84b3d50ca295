#include "engine/listing/ListingFolderSizeController.h"

#include "engine/foundation/UserDS.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"

#include <QFileInfo>

#include <thread>

std::shared_ptr<ListingFolderSizeController> ListingFolderSizeController::create()
{
    return std::shared_ptr<ListingFolderSizeController>(new ListingFolderSizeController());
}

ListingFolderSizeController::ListingFolderSizeController() = default;

ListingFolderSizeController::~ListingFolderSizeController() = default;

void ListingFolderSizeController::setExecutorPath(const QString &path)
{
    std::lock_guard lock(mMutex);
    mExecutorPath = path;
}

void ListingFolderSizeController::setProxyObjectWithSettingsFile(const QString &path)
{
    std::lock_guard lock(mMutex);
    mProxySettingsFile = path;
}

void ListingFolderSizeController::setFilePath(const QString &path)
{
    std::lock_guard lock(mMutex);
    mFilePath = path;
}

void ListingFolderSizeController::setDelegate(const std::weak_ptr<VornFolderSizeControllerDelegateProtocol> &delegate)
{
    std::lock_guard lock(mMutex);
    mDelegate = delegate;
}

std::shared_ptr<VornFolderSizeControllerDelegateProtocol> ListingFolderSizeController::delegate() const
{
    std::lock_guard lock(mMutex);
    return mDelegate.lock();
}

void ListingFolderSizeController::setUserName(const QString &user)
{
    std::lock_guard lock(mMutex);
    mUserName = user;
}

QString ListingFolderSizeController::userName() const
{
    std::lock_guard lock(mMutex);
    return mUserName;
}

void ListingFolderSizeController::setProfileName(const QString &profile)
{
    std::lock_guard lock(mMutex);
    mProfileName = profile;
}

QString ListingFolderSizeController::profileName() const
{
    std::lock_guard lock(mMutex);
    return mProfileName;
}

void ListingFolderSizeController::startLocalFolderSizeCalculation(const QString &folder, const QString &dbName)
{
    auto self = shared_from_this();
    std::thread([self, folder, dbName] {
        QString path;
        QString profile;
        {
            std::lock_guard lock(self->mMutex);
            path = self->mFilePath;
            profile = self->mProfileName;
        }
        // The listing lies on the profile's drive, a folder its user writes: it is opened, and
        // SQLite's side files made, with that user's rights.
        LocalQVDatabaseWrapper wrapper(UserFileIdentity::userOfProfile(profile));
        wrapper.setIsDedupServer(UserDS::userDsObject()->isDedupServerForUserName(dbName));
        // Opening in listing mode would make a missing listing (and its folders, as root, wherever
        // the destination file points); a missing one is left missing and reported.
        const QString file = LocalQVDatabaseWrapper::databasePath(folder, dbName);
        if (!SafeFile::isSymbolicLink(file) && QFileInfo(file).isFile())
            wrapper.initializeDatabaseAtPath(folder, dbName, true);
        const QVariantMap output =
            wrapper.getProperties({{QStringLiteral("pathForInfo"), path}, {QStringLiteral("isFolder"), false}});
        wrapper.closeDatabase();
        self->queryFinishedWithOutput(output);
    }).detach();
}

void ListingFolderSizeController::queryFinishedWithOutput(const QVariantMap &output)
{
    const auto receiver = delegate();
    if (receiver) {
        const QString status = output.value(QStringLiteral("Status")).toString();
        if (status == QLatin1String("Success"))
            receiver->FolderSizeCalculationDidFinishSuccessfully(*this, output);
        else if (status == QLatin1String("Failure"))
            receiver->FolderSizeCalculationDidFailWithError(output.value(QStringLiteral("ErrorMssg")).toString(),
                                                            *this);
    }
}

void ListingFolderSizeController::queryFailedWithError(const QString &) {}
