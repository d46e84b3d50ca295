#include "engine/foundation/ThumbnailController.h"

#include "common/foundation/ImageProperties.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

#include <cstdio>

namespace {
constexpr qint64 kOldBatchSeconds = 14400;

// The account's device id, "" without one.
QString deviceIdOf(const QString &user)
{
    const QString path = ZPLocalizedString(QStringLiteral("DeviceInfoPath")).replace(QStringLiteral("%@"), user);
    return PropertyList::readDictionary(path).value(QStringLiteral("device_id")).toString();
}
} // namespace

ThumbnailController::ThumbnailController(const QString &folder, const ThumbnailUserDetails &details)
    : mFolder(folder), mDetails(details), mGenerator(ThumbnailGenerator::Build::Engine), mUploader(details)
{
    mUploader.setBackupSuccessStatus(false);
    mUploader.setBackupDelegate(this);
    mUploader.setDeviceID(deviceIdOf(details.userName));
    mGenerator.setDelegate(this);
    mGenerator.setInternediateSize1(QSizeF(1280, 960));
    mGenerator.setIntermediateSize2(QSizeF(135, 135));
    mGenerator.setIntermediateSize3(QSizeF(40, 40));
    mGenerator.setDestinationFolder(folder);
    if (!details.profile.isEmpty()) {
        // The engine is root: a profile's image is read as that user would read it.
        mGenerator.setSourceReader([profile = details.profile](const QString &path) {
            QByteArray bytes;
            runWithProfileUserRights(profile, [&] {
                bytes = ImageProperties::readImage(path);
                return true;
            });
            return bytes;
        });
    }
}

ThumbnailController::~ThumbnailController()
{
    mGenerator.setDelegate(nullptr);
}

void ThumbnailController::setUserDetais(const ThumbnailUserDetails &details)
{
    mDetails = details;
    mUploader.setDetails(details);
    mUploader.setDeviceID(deviceIdOf(details.userName));
}

void ThumbnailController::initialiseWithsetDestinationFolder(const QString &folder)
{
    mFolder = folder;
    mGenerator.setDestinationFolder(folder);
    if (QFileInfo::exists(folder))
        ZPUtility::removeFolder(folder);
    QDir().mkdir(folder);
}

void ThumbnailController::initialiseThumbnailGenerator()
{
    mGenerator.setDestinationFolder(mFolder);
}

void ThumbnailController::checkAndConstructSourceFiles(const QString &path)
{
    mGenerator.saveSourceFilesList(path);
}

void ThumbnailController::generateAndBackupThumbnails()
{
    std::thread([self = shared_from_this()] {
        self->mGenerator.writeSourceFilesList();
        self->initialiseThumbnailGenerator();
        self->mGenerator.generateThumbnailsSync();
    }).detach();
}

void ThumbnailController::thumbnailBackup()
{
    std::thread([self = shared_from_this()] { self->startThumbnailBackup(); }).detach();
}

bool ThumbnailController::resolveForRenameFrom(const QString &oldRelativePath, const QString &newRelativePath)
{
    // Both stay inside the batch folder.
    const auto inside = [](const QString &relative) {
        return !relative.isEmpty() && !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    };
    if (!inside(oldRelativePath) || !inside(newRelativePath))
        return false;
    const QString from = mFolder + oldRelativePath;
    const QString to = mFolder + newRelativePath;
    if (!QFileInfo(from).isFile() || QFileInfo(from).isSymLink())
        return false;
    QDir().mkpath(QFileInfo(to).path());
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void ThumbnailController::startThumbnailGenerationAndUploadForFiles(const QStringList &paths, bool isLast)
{
    for (const QString &path : paths)
        mGenerator.saveSourceFilesList(path);
    // A batch short of 25 is always closed here, last or not: the end of a backup may be marked
    // only after its last batch was queued, and an unwritten list would lose those images.
    Q_UNUSED(isLast);
    mGenerator.writeSourceFilesList();
    initialiseThumbnailGenerator();
    mGenerator.generateThumbnailsSync();
}

void ThumbnailController::didThumbnailGeneratorFinished(ThumbnailGenerator *)
{
    thumbnailBackup();
}

void ThumbnailController::didThumbnailGenerationFailed(ThumbnailGenerator *)
{
    removeThumbnailFolder();
    tellFinished();
}

void ThumbnailController::startThumbnailBackup()
{
    mUploader.backupFolder(mFolder, QLatin1Char('/') + mDetails.destination);
}

void ThumbnailController::removeThumbnailFolder()
{
    if (QFileInfo::exists(mFolder))
        ZPUtility::removeFolder(mFolder);
}

void ThumbnailController::didThumbnailBackupStarted(ThumbnailBackupManager *)
{
    SafeFile::replace(mFolder + QStringLiteral("/thumbnail_progress"), QByteArray());
}

void ThumbnailController::didThumbnailBackupFinished(ThumbnailBackupManager *uploader)
{
    if (uploader->isBackupSuccess())
        removeThumbnailFolder();
    // Batch folders of earlier runs that were marked done but stayed behind.
    const QDir parent = QFileInfo(mFolder).dir();
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo &entry : parent.entryInfoList({QStringLiteral("Thumbs_*")}, QDir::AllEntries | QDir::System)) {
        if (entry.isSymLink() || entry.lastModified().secsTo(now) < kOldBatchSeconds ||
            !QFileInfo::exists(entry.filePath() + QStringLiteral("/thumbnail_success")) ||
            !entry.filePath().contains(QLatin1String("Quarvel")))
            continue;
        ZPUtility::removeFolder(entry.filePath());
    }
    tellFinished();
}

void ThumbnailController::tellFinished()
{
    if (const auto delegate = mDelegate)
        delegate->didThumbnailOperationFinished(this);
}
