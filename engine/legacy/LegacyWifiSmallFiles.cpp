#include "engine/legacy/LegacyWifiSmallFiles.h"

#include "engine/foundation/ProfileUserRights.h"
#include "engine/foundation/WifdUredodZipBatches.h"
#include "engine/legacy/LegacyBatchLists.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/network/URLLoader.h"
#include "engine/operations/QuarvelWifiDeviceUpload.h"
#include "common/platform/PathComponent.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SerialQueue.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {
// A name from the restore's list: one or more plain components below the account's folder.
bool isPlainRelativePath(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char('/'));
    return std::all_of(parts.cbegin(), parts.cend(), isOnePathComponent);
}
} // namespace

LegacyWifiSmallFiles::LegacyWifiSmallFiles(Settings settings, Hooks hooks)
    : mSettings(std::move(settings)),
      mHooks(std::move(hooks)),
      mUpload(std::make_unique<QuarvelWifiDeviceUpload>(mSettings.user, mSettings.profile, mSettings.stagingFolder)),
      mQueue(std::make_unique<SerialQueue>(QStringLiteral("wifiLessThan3MBConnectionQueue")))
{
    // The device's sign-in at the job's start: it checks nothing, and its answer decides nothing.
    if (!mSettings.restore)
        (void)wifiDefaultAuthentication(QString(), QString());
    if (mSettings.webDav)
        return;
    WifdUredodZipBatches::Hooks zipHooks;
    zipHooks.cancelled = [this] { return bool(mStopped); };
    zipHooks.fileOnDevice = [this](const QString &staged, const QString &) { fileOnDevice(staged); };
    zipHooks.batchFailed = [this](const QVariantMap &record) { batchFailed(record); };
    zipHooks.packFailed = [this](qint64 index, const QString &error) {
        trace(QStringLiteral("Wifi small file : batch %1 not packed: %2").arg(index).arg(error));
    };
    mZip = std::make_unique<WifdUredodZipBatches>(
        WifdUredodZipBatches::Places{mSettings.recordFolder, mSettings.destination, mSettings.stagingFolder,
                                     QFileInfo(mSettings.destination).path(), mSettings.listingFolder, mSettings.profile},
        std::move(zipHooks));
}

LegacyWifiSmallFiles::~LegacyWifiSmallFiles()
{
    stop();
    mQueue.reset();
    mZip.reset();
}

int LegacyWifiSmallFiles::outstanding() const
{
    return mOutstanding + (mZip ? int(mZip->outstandingBatches() + mZip->queuedOperations()) : 0);
}

QStringList LegacyWifiSmallFiles::inProgressJournals() const
{
    return mZip ? mZip->inProgressJournals() : QStringList();
}

void LegacyWifiSmallFiles::stop()
{
    mStopped = true;
    if (mZip)
        mZip->stopUnarchiving();
}

void LegacyWifiSmallFiles::trace(const QString &line) const
{
    if (mHooks.trace)
        mHooks.trace(line);
    else
        ZPBackupProgressLogger::progressLogger()->logInteractiveTrace(line, true);
}

void LegacyWifiSmallFiles::writeFileDetailsInfileWithOutPutString(const QVariantMap &details,
                                                                   const QString &line)
{
    // Only a finished file of the engine's output is on its way to the device.
    if (details.value(QStringLiteral("fileTransferedStatus")).toString() != QLatin1String("Done") ||
        !details.contains(QStringLiteral("encFilename")))
        return;
    const QString staged =
        QDir::cleanPath(QStringLiteral("%1/%2/%3")
                            .arg(mSettings.stagingFolder, details.value(QStringLiteral("folderID")).toString(),
                                 details.value(QStringLiteral("encFilename")).toString()));
    // Names from the engine's output stay below the staging folder.
    if (!staged.startsWith(mSettings.stagingFolder + QLatin1Char('/'))) {
        trace(QStringLiteral("Wifi small file : %1 is not a staged file").arg(staged));
        fileFailed(details.value(QStringLiteral("filename")).toString());
        return;
    }
    if (mSent.contains(staged))
        return;
    mSent.append(staged);
    if (mZip) {
        {
            std::lock_guard guard(mZipLock);
            mZipDetails.insert(staged, details);
        }
        mZip->archiveFile(staged, line, false);
        return;
    }
    ++mOutstanding;
    mQueue->async([this, staged, details, line] { transfer(staged, details, line); });
}

void LegacyWifiSmallFiles::transfer(const QString &staged, const QVariantMap &details, const QString &line)
{
    if (mStopped) {
        --mOutstanding;
        return;
    }
    const QString checksum = staged + QStringLiteral("_.chk");
    if (QFileInfo::exists(checksum))
        if (const Result<bool> sent = mUpload->put(checksum); !sent)
            trace(QStringLiteral("Wifi small file : checksum file %1 not sent: %2")
                      .arg(checksum, sent.error()));
    if (const Result<bool> sent = mUpload->put(staged); sent) {
        ++mSucceeded;
        if (mHooks.transferred && !mStopped)
            mHooks.transferred(details, line);
    } else {
        trace(QStringLiteral("Wifi small file : %1 not sent: %2").arg(staged, sent.error()));
        fileFailed(details.value(QStringLiteral("filename")).toString());
    }
    --mOutstanding;
}

void LegacyWifiSmallFiles::fileOnDevice(const QString &staged)
{
    QVariantMap details;
    {
        std::lock_guard guard(mZipLock);
        details = mZipDetails.take(staged);
    }
    if (details.isEmpty())
        return;
    ++mSucceeded;
    if (mHooks.transferred && !mStopped)
        mHooks.transferred(details, QString());
}

void LegacyWifiSmallFiles::batchFailed(const QVariantMap &record)
{
    // Every file of the batch failed: none reached the device.
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        QVariantMap details;
        {
            std::lock_guard guard(mZipLock);
            details = mZipDetails.take(it.key());
        }
        if (details.isEmpty())
            continue;
        fileFailed(details.value(QStringLiteral("filename")).toString());
    }
}

void LegacyWifiSmallFiles::fileFailed(const QString &file)
{
    ++mFailed;
    if (mHooks.failed)
        mHooks.failed(QStringLiteral("[Error Info] error in transfer to device : %1").arg(file), file);
}

void LegacyWifiSmallFiles::whenIdle(std::function<void()> then)
{
    if (mZip) {
        mZip->archiveFile(QString(), QString(), true);
        // The batches' copies and unzips run on their own thread; this queue waits for them.
        mQueue->async([this, then = std::move(then)] {
            while (!mZip->waitUntilIdle(std::chrono::milliseconds(200))) {
            }
            then();
        });
        return;
    }
    mQueue->async(std::move(then));
}

void LegacyWifiSmallFiles::copyFileToLocalDiskFromLocalDeviceWithName(const QString &name)
{
    // The name comes from outside: it must stay below the account's folder on the device and
    // below the staging folder here.
    if (!isPlainRelativePath(name) || mSettings.restoreStagingFolder.isEmpty()) {
        trace(QStringLiteral("Wifi small file : %1 not restored: no plain path below the account's folder").arg(name));
        return;
    }
    ++mOutstanding;
    mQueue->async([this, name] {
        if (!mStopped) {
            QString error;
            if (!fetchFromDevice(name, &error))
                trace(QStringLiteral("Wifi small file : %1 not restored: %2").arg(name, error));
        }
        --mOutstanding;
    });
}

bool LegacyWifiSmallFiles::fetchFromDevice(const QString &name, QString *error)
{
    // The destination is the user's device: what is there is looked at with the user's rights.
    const QString onDestination = mSettings.destination + QLatin1Char('/') + name;
    const QString checksum = name + QStringLiteral("_.chk");
    bool withChecksum = false;
    runWithProfileOrEngineRights(mSettings.profile, [&] {
        withChecksum = QFileInfo::exists(mSettings.destination + QLatin1Char('/') + checksum);
        return true;
    });
    const auto stage = [&](const QString &file, const QString &dateFrom, QString *why) -> bool {
        const Result<QByteArray> body = QuarvelWifiDeviceUpload::download(mSettings.user, file);
        if (!body) {
            *why = body.error();
            return false;
        }
        if (body->isEmpty()) {
            *why = QStringLiteral("the device sent nothing");
            return false;
        }
        // The staging folder lies in root's run folder: what is made there goes to the profile's
        // user, who writes the files.
        const Result<bool> staging = QuarvelOperationFolder::make(
            mSettings.restoreStagingFolder, QuarvelOperationFileAccess::ownerOfProfile(mSettings.profile));
        if (!staging) {
            *why = QStringLiteral("the staging folder could not be made: %1").arg(staging.error());
            return false;
        }
        const QString target = mSettings.restoreStagingFolder + QLatin1Char('/') + file;
        const bool written = runWithProfileOrEngineRights(mSettings.profile, [&] {
            if (!QDir().mkpath(QFileInfo(target).path()) ||
                !SafeFile::replace(target, body.value(), 0600, why))
                return false;
            struct stat source {};
            if (dateFrom.isEmpty() || ::stat(QFile::encodeName(dateFrom).constData(), &source) != 0)
                return true;
            const timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
            return ::utimensat(AT_FDCWD, QFile::encodeName(target).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
        });
        if (!written && why->isEmpty())
            *why = QStringLiteral("%1 could not be written").arg(target);
        return written;
    };
    // The companion comes first and is neither counted nor reported.
    QString ignored;
    if (withChecksum)
        stage(checksum, QString(), &ignored);
    if (!stage(name, onDestination, error))
        return false;
    const bool searching = mHooks.restoreSearchRunning && mHooks.restoreSearchRunning();
    bool handOver = false;
    {
        std::lock_guard guard(mRestoreLock);
        mRestoreWaiting.append(name);
        handOver = !searching || mRestoreWaiting.size() >= LegacyBatchLists::batchSize();
    }
    if (handOver)
        startLocalWifiRestoreForLessThan3mbFiles();
    return true;
}

void LegacyWifiSmallFiles::startLocalWifiRestoreForLessThan3mbFiles()
{
    QStringList names;
    {
        std::lock_guard guard(mRestoreLock);
        names = std::exchange(mRestoreWaiting, {});
    }
    if (!names.isEmpty() && mHooks.restoreSetReady)
        mHooks.restoreSetReady(names);
}

QStringList LegacyWifiSmallFiles::displayOutputForFilesWithZipIndex(const QString &index) const
{
    bool number = false;
    const qint64 batch = index.toLongLong(&number);
    if (!number || batch < 0 || !mZip)
        return {};
    QStringList lines;
    const QVariantMap record = PropertyList::read(mZip->recordPath(batch)).toMap();
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        lines << it.value().toString();
    return lines;
}

bool LegacyWifiSmallFiles::wifiDefaultAuthentication(const QString &user, const QString &password)
{
    Q_UNUSED(user);
    Q_UNUSED(password);
    return true;
}

QByteArray LegacyWifiSmallFiles::callWifiService(const QString &url)
{
    // Only the device is asked; the engine posts nowhere else on a caller's word.
    const QUrl target(url, QUrl::StrictMode);
    const QUrl device = QuarvelWifiDeviceUpload::restoreUrl(ZPLocalizedString(QStringLiteral("WifiDriveFixedAddress")),
                                                            QStringLiteral("-"), QStringLiteral("-"));
    if (!target.isValid() || !device.isValid() || target.scheme() != device.scheme() ||
        target.host() != device.host() || target.port() != device.port() || !target.userInfo().isEmpty())
        return {};
    URLRequest request;
    request.setURL(target);
    request.setHTTPMethod(QStringLiteral("POST"));
    URLResponse response;
    URLError failure;
    return URLLoader::sendSynchronousRequest(request, &response, &failure).value_or(QByteArray());
}
