#include "engine/listing/QVAccountServerDBDownloader.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/ProxyController.h"
#include "common/platform/SafeFile.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/DeviceInfoFiles.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "engine/runner/QVRProcessLib.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

namespace {
// Output lines of the whole-account search are element lines; bracketed ones take the search
// columns.
constexpr int kRebuildSearchColumns = 1;
} // namespace

QVAccountServerDBDownloader::QVAccountServerDBDownloader(const QString &userName, const QString &profileName)
    : mEngineOperation(std::make_unique<QVRProcessLib>(this)), mUserName(userName), mProfileName(profileName),
      mAlive(std::make_shared<QVAccountServerDBDownloader *>(this))
{
}

QVAccountServerDBDownloader::~QVAccountServerDBDownloader()
{
    mAlive.reset();
    // The runner goes first: a child still running is ended before the records it feeds.
    mEngineOperation.reset();
}

void QVAccountServerDBDownloader::trace(const QString &line) const
{
    ZPBackupProgressLogger::progressLogger()->logDaemonTrace(line + QLatin1Char(' '), false);
}

void QVAccountServerDBDownloader::main()
{
    if (mCancelled) {
        finish();
        return;
    }
    trace(QStringLiteral("Account Server DB main method"));
    startDedupSearchWithProcessLib();
}

void QVAccountServerDBDownloader::startDedupSearchWithProcessLib()
{
    trace(QStringLiteral("Started Account server  DB Recreation for user %1 for profile %2")
              .arg(mUserName, mProfileName));
    fetchDeviceID();
    // Without a device the search would be refused by the server.
    if (mDeviceId.isEmpty())
        return abandon(QStringLiteral("no device id"));
    if (!initializeFilePathsAndCreateDirectoryForTempFiles())
        return abandon(QStringLiteral("the temporary folder %1 cannot be made").arg(mSourceFolder));
    if (!setUserDataWithUserName(mUserName, mProfileName))
        return abandon(QStringLiteral("the sign-in details cannot be read"));
    if (!fetchEngineArguments())
        return abandon(QStringLiteral("the account's secrets could not be handed to the transfer engine"));
    mDbController = UserDS::userDsObject()->serverAccountDatabaseControllerForUser(mUserName, mProfileName);
    if (!mDbController)
        return abandon(QStringLiteral("no account mirror"));

    const std::weak_ptr<QVAccountServerDBDownloader *> alive = mAlive;
    const auto start = [alive] {
        if (const auto self = alive.lock())
            (*self)->recreateAccountServerDB();
    };
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
    else
        start();
}

void QVAccountServerDBDownloader::fetchDeviceID()
{
    mDeviceId = DeviceInfoFiles::deviceIdForAccount(mUserName);
}

bool QVAccountServerDBDownloader::initializeFilePathsAndCreateDirectoryForTempFiles()
{
    const QString userFolder =
        ProfileAccountFiles::path(QStringLiteral("UserFolder"), mProfileName, mUserName);
    if (userFolder.isEmpty())
        return false;
    mSourceFolder = userFolder + QStringLiteral("/Operation/AccountServerDBDownload/");
    // The folder is the user's: emptied and made with the user's rights, no link followed, and
    // the modes the user gave its parents kept.
    return removeTempFolder() && QuarvelOperationFileAccess::makeFolder(mSourceFolder, mProfileName, 0700);
}

bool QVAccountServerDBDownloader::removeTempFolder()
{
    if (mSourceFolder.isEmpty())
        return true;
    QString why;
    const bool removed = UserFileIdentity::runForPath(mSourceFolder, mProfileName, [&] {
        const Result<bool> result = QuarvelOperationFolder::removeTreeWithoutLinks(mSourceFolder);
        if (!result)
            why = result.error();
        return bool(result);
    });
    if (!removed)
        trace(QStringLiteral("Account server DB Recreation: the temporary folder %1 cannot be removed: %2")
                  .arg(mSourceFolder, why));
    return removed;
}

bool QVAccountServerDBDownloader::setUserDataWithUserName(const QString &user, const QString &profile)
{
    const QString reason =
        QuarvelSignInDetails::fillForOperation(mUserObject, ProfileContext::make(user, profile));
    if (!reason.isEmpty())
        trace(reason);
    return reason.isEmpty();
}

bool QVAccountServerDBDownloader::fetchEngineArguments()
{
    mSecrets = std::make_unique<QuarvelEngineSecretFiles>(
        QVServerDatabaseDownloader::secretsParentFolder(),
        QuarvelOperationFileAccess::fileOwnerOfProfile(mProfileName));
    // The profile's own proxy settings, read with its user's checks.
    const QString proxySettings =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("ProxySetting"), mProfileName, {});
    const QString proxy =
        ProxyController::fromSettings(proxySettings.isEmpty()
                                          ? QVariantMap()
                                          : ProfileFiles::readDictionary(proxySettings, mProfileName))
            .proxyArgument();
    const auto secret = QVServerDatabaseDownloader::secretArguments(mUserObject, proxy, *mSecrets);
    if (!secret)
        return false;
    QString tempParent = mSourceFolder;
    tempParent.chop(QStringLiteral("AccountServerDBDownload/").size());
    mEngineArguments = QStringList{
        ZPLocalizedString(QStringLiteral("ExecuterPathDedupVorn")),
        secret->password,
        secret->key,
        QStringLiteral("--xml-output"),
        QStringLiteral("--encode"),
        QStringLiteral("--search3"),
        QStringLiteral("--dedup-search3"),
        mUserObject.port(),
        QStringLiteral("--temp=%1").arg(tempParent),
        QStringLiteral("--chk-cancel=%1").arg(mSourceFolder + QStringLiteral("Search_Cancel.txt")),
        QStringLiteral("--file"),
        secret->proxy,
        QStringLiteral("--device-id=%1").arg(mDeviceId),
        QStringLiteral("%1@%2::home/").arg(mUserObject.userName().toLower(), mUserObject.vornServerIP())};
    trace(QStringLiteral("Account server  DB Recreation for user %1 for profile %2 Arguments:%3")
              .arg(mUserName, mProfileName, QVServerDatabaseDownloader::shownArguments(mEngineArguments)));
    return true;
}

void QVAccountServerDBDownloader::recreateAccountServerDB()
{
    if (mCancelled) {
        removeTempFolder();
        finish();
        return;
    }
    const QString marker = QVServerDatabaseDownloader::markerPath(mUserName, false);
    QString error;
    if (SafeFile::create(marker, QByteArray(), 0600, &error) == SafeFile::Result::Failed)
        trace(QStringLiteral("Account server DB Recreation: cannot create the marker %1: %2")
                  .arg(marker, error));
    intializeEngineOperation();
    mEngineOperation->startProcess();
}

void QVAccountServerDBDownloader::intializeEngineOperation()
{
    mEngineOperation->setArguments(mEngineArguments);
    mEngineOperation->setProfile(mProfileName);
}

void QVAccountServerDBDownloader::processStartedOfEngine(QVRProcessLib *)
{
    trace(QStringLiteral("StartedOfEngine for server Account DB Recreation: %1 cumulative Count:%2")
              .arg(mCount)
              .arg(mCumulativeCount));
}

void QVAccountServerDBDownloader::updateProgress(const QString &text, QVRProcessLib *)
{
    parseDedupSearchData(text.split(QLatin1Char('\n')));
}

void QVAccountServerDBDownloader::parseDedupSearchData(const QStringList &lines)
{
    for (const QString &line : lines) {
        // A row is kept for its name alone: the search answers rows without a checksum too.
        const QVariantMap record = QVServerDatabaseDownloader::recordFromLine(
            line, kRebuildSearchColumns, QVServerDatabaseDownloader::ChecksumRule::Optional);
        if (record.isEmpty())
            continue;
        mBackedupFiles.append(record);
        ++mCount;
        ++mCumulativeCount;
        if (mCount >= kRecordsPerInsert) {
            QVariantList batch;
            batch.swap(mBackedupFiles);
            mCount = 0;
            insertRecords(batch);
        }
    }
}

void QVAccountServerDBDownloader::insertRecords(const QVariantList &records)
{
    if (!mDbController->addFilesToServerDBWithFilePathDetails(records, mProfileName, QStringLiteral("Online"),
                                                              QVServerDatabaseController::AccountMirror))
        trace(QStringLiteral("Server Account DB Failed to insert in DB for user: %1 in profile: %2")
                  .arg(mUserName, mProfileName));
}

void QVAccountServerDBDownloader::getError(const QString &text, QVRProcessLib *)
{
    trace(QStringLiteral("Got error for search while recreating Server Account DB = %1").arg(text));
    trace(QStringLiteral(
              "Got error for search while recreating Server Account DB pending: %1 cumulative Count:%2")
              .arg(mCount)
              .arg(mCumulativeCount));
    RemoveTempFiles();
}

void QVAccountServerDBDownloader::processFinishedOfEngine(QVRProcessLib *)
{
    trace(QStringLiteral("FinishedOfEngine for server Account DB Recreation: %1 cumulative Count:%2")
              .arg(mCount)
              .arg(mCumulativeCount));
    if (!mBackedupFiles.isEmpty()) {
        QVariantList rest;
        rest.swap(mBackedupFiles);
        mCount = 0;
        insertRecords(rest);
    }
    RemoveTempFiles();
    finish();
}

void QVAccountServerDBDownloader::RemoveTempFiles()
{
    removeTempFolder();
    QFile::remove(QVServerDatabaseDownloader::markerPath(mUserName, false));
}

void QVAccountServerDBDownloader::abandon(const QString &reason)
{
    trace(QStringLiteral("Account server DB Recreation for user %1 for profile %2 not started: %3")
              .arg(mUserName, mProfileName, reason));
    removeTempFolder();
    finish();
}

void QVAccountServerDBDownloader::finish()
{
    mSecrets.reset();
    if (mFinished)
        return;
    mFinished = true;
    if (mFinishedHandler)
        mFinishedHandler();
}
