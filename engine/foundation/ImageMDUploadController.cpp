#include "engine/foundation/ImageMDUploadController.h"

#include "common/account/ZPUtility.h"
#include "engine/foundation/Backup.h"
#include "common/foundation/ImageProperties.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/SafeFile.h"
#include "common/platform/StandardPath.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
constexpr int kBatch = 25;

QStringList readList(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QString()};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}
} // namespace

ImageMDUploadController::ImageMDUploadController(const ThumbnailUserDetails &details) : mDetails(details) {}

void ImageMDUploadController::addImages(const QStringList &paths)
{
    std::lock_guard lock(mMutex);
    mPending += paths;
}

void ImageMDUploadController::startToUpdateImageInfo()
{
    QStringList batch;
    {
        std::lock_guard lock(mMutex);
        batch = std::exchange(mPending, {});
    }
    startBatch(batch);
}

void ImageMDUploadController::addImage(const QString &path)
{
    QStringList batch;
    if (!path.isEmpty()) {
        std::lock_guard lock(mMutex);
        mPending.append(path);
        if (mPending.size() < kBatch || mBusy)
            return;
        batch = std::exchange(mPending, {});
    } else if (mBusy) {
        // The end of the input while a batch runs: look again later.
        lookAgainLater(&ImageMDUploadController::addImageAtEndOfInput);
        return;
    } else {
        std::lock_guard lock(mMutex);
        if (mPending.isEmpty())
            return;
        batch = std::exchange(mPending, {});
    }
    startBatch(batch);
}

void ImageMDUploadController::addImageAtEndOfInput()
{
    addImage(QString());
}

void ImageMDUploadController::updateImageInformation()
{
    QStringList batch;
    {
        std::lock_guard lock(mMutex);
        if (mPending.isEmpty())
            return;
        if (!mBusy)
            batch = std::exchange(mPending, {});
    }
    if (batch.isEmpty()) {
        lookAgainLater(&ImageMDUploadController::updateImageInformation);
        return;
    }
    startBatch(batch);
}

void ImageMDUploadController::lookAgainLater(void (ImageMDUploadController::*work)())
{
    QTimer::singleShot(std::chrono::milliseconds(sRenameWaitMs.load()),
                       [this, work, alive = std::weak_ptr<bool>(mLifetime)] {
                           if (alive.lock())
                               (this->*work)();
                       });
}

void ImageMDUploadController::resolveForRenameFrom(const QString &from, const QString &to)
{
    std::lock_guard lock(mMutex);
    mRenames.append({from, to});
}

void ImageMDUploadController::startBatch(const QStringList &paths)
{
    // Busy from now, not from when the thread gets going: a path added meanwhile waits.
    mBusy = true;
    {
        std::lock_guard lock(sBatchesLock);
        ++sBatchesRunning;
    }
    std::thread([this, paths] {
        updateImageMDInfo(paths);
        std::lock_guard lock(sBatchesLock);
        if (--sBatchesRunning == 0)
            sBatchesEnded.notify_all();
    }).detach();
}

QByteArray ImageMDUploadController::readImage(const QString &path) const
{
    if (mDetails.profile.isEmpty())
        return ImageProperties::readImage(path);
    QByteArray bytes;
    runWithProfileUserRights(mDetails.profile, [&] {
        bytes = ImageProperties::readImage(path);
        return true;
    });
    return bytes;
}

QString ImageMDUploadController::attributeText(const QByteArray &image)
{
    const QString time = ImageProperties::getImageDigitizedTime(image);
    const ImageProperties::Location location = ImageProperties::getGPSLocation(image);
    const QString model = ImageProperties::getImageCapturedDeviceInfo(image);
    if (time.isEmpty() && location.latitude.isEmpty() && location.longitude.isEmpty() && model.isEmpty())
        return {};
    return QStringLiteral("%1|%2,%3|%4").arg(time, location.latitude, location.longitude, model);
}

bool ImageMDUploadController::generateSouceFile()
{
    const QStringList entries = readList(mWorkingFolder + QStringLiteral("/ImageList.txt"));
    QStringList lines;
    bool missing = false;
    QString prefix = mDetails.syncFolderPath;
    for (const QString &entry : entries) {
        if (entry.isEmpty() || !QFileInfo::exists(entry)) {
            missing = true;
            continue;
        }
        const QString attributes = attributeText(readImage(entry));
        if (attributes.isEmpty())
            continue;
        QString path = entry;
        if (!prefix.isEmpty() && path.startsWith(prefix))
            path = StandardPath::standardize(path.mid(prefix.size()));
        lines << QStringLiteral("--f=%1").arg(path) << QStringLiteral("--a=%1").arg(attributes);
    }
    if (missing)
        return false;
    return SafeFile::replace(mWorkingFolder + QStringLiteral("/source.txt"),
                             lines.join(QLatin1Char('\n')).toUtf8());
}

bool ImageMDUploadController::reconstructImageList()
{
    const QString listPath = mWorkingFolder + QStringLiteral("/ImageList.txt");
    const QStringList entries = readList(listPath);
    if (mDelegate)
        mDelegate->checkforRenameInfo(this);
    QList<QPair<QString, QString>> renames;
    {
        std::lock_guard lock(mMutex);
        renames = mRenames;
    }
    if (renames.isEmpty())
        return false;
    QStringList resolved;
    for (const QString &raw : entries) {
        const QString entry = StandardPath::standardize(raw);
        QString found = QFileInfo::exists(entry) ? entry : QString();
        for (qsizetype i = 0; found.isEmpty() && i < renames.size(); ++i) {
            const QString from = StandardPath::standardize(renames.at(i).first);
            if (!entry.startsWith(from))
                continue;
            const QString candidate =
                QString(entry).replace(from, StandardPath::standardize(renames.at(i).second));
            if (QFileInfo::exists(candidate))
                found = candidate;
        }
        if (found.isEmpty())
            return false;
        resolved.append(found);
    }
    if (!resolved.isEmpty())
        SafeFile::replace(listPath, resolved.join(QLatin1Char('\n')).toUtf8());
    return true;
}

void ImageMDUploadController::updateImageMDInfo(const QStringList &paths)
{
    mBusy = true;
    const QString root = mDelegate ? mDelegate->rootUserFolder() : QString();
    mWorkingFolder = root + QStringLiteral("/ImageMD_") +
                     QDateTime::currentDateTime().toString(QStringLiteral(" MM-dd-yyyy-HH-mm-ss"));
    QDir().mkpath(mWorkingFolder);
    SafeFile::replace(mWorkingFolder + QStringLiteral("/ImageList.txt"),
                      paths.join(QLatin1Char('\n')).toUtf8());
    if (!generateSouceFile()) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (reconstructImageList())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(sRenameWaitMs.load()));
        }
        if (!generateSouceFile()) {
            mBusy = false;
            return;
        }
    }
    SafeFile::replace(mWorkingFolder + QStringLiteral("/MDUpdateInProgress.txt"), QByteArray());
    const QString errorFile = mWorkingFolder + QStringLiteral("/error.rtf");
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SafeFile::replace(errorFile, QByteArray());
        Backup uploader({.executable = mDetails.executable,
                         .userName = mDetails.userName,
                         .password = mDetails.password,
                         .port = mDetails.port,
                         .serverIP = mDetails.server,
                         .errorFiles = errorFile,
                         .backupSetPath = mDetails.syncFolderPath + QLatin1Char('/'),
                         .serverPath = mDetails.destination + QLatin1Char('/'),
                         .isVornUser = mDetails.isVornUser,
                         .isDefaultKey = mDetails.isDefaultKey,
                         .privateKeyPath = mDetails.privateKey});
        uploader.setUploadLogFlag(false);
        uploader.setThumbnailUploadFlag(false);
        if (uploader.BackupData(mWorkingFolder + QStringLiteral("/source.txt"), QStringLiteral("/")) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(sUploadWaitMs.load()));
    }
    {
        std::lock_guard lock(mMutex);
        mRenames.clear();
    }
    ZPUtility::removeFolder(mWorkingFolder);
    mBusy = false;
    if (ImageMDUploadDelegate *delegate = mDelegate) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [delegate, this] { delegate->didMetaDataUpdateFinished(this); }, Qt::QueuedConnection);
        else
            delegate->didMetaDataUpdateFinished(this);
    }
}
