#include "engine/enumeration/DedupChecksumHandOver.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/ContinuousProtectionSettings.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPBackupProgressLogger.h"

#include <QFile>

#include <mutex>

#include <sys/stat.h>

namespace {

std::mutex gLock;
std::shared_ptr<DedupChecksumHandOver> gShared;

void trace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}

} // namespace

void DedupChecksumHandOver::startCheckSumCalculationForDedupUser(ChecksumSubject &enumeration,
                                                                 const QStringList &paths)
{
    const QString reason =
        QStringLiteral("Checksum creation is not available: %1 file(s) of user %2 in profile %3 get no "
                       "checksum")
            .arg(paths.size())
            .arg(enumeration.userName(), enumeration.profileName());
    trace(QStringLiteral("ENUMERATION_> ") + reason);
    // The walk's end still ends the wait for checksums; a backup then fails for this reason
    // instead of completing without these files.
    enumeration.setChecksumFailure(reason);
}

void DedupChecksumHandOver::handleFileNamesWithNewline(ChecksumSubject &enumeration, const QStringList &paths,
                                                       bool, bool)
{
    trace(QStringLiteral("ENUMERATION_> Checksum creation is not available: %1 file name(s) with a line feed "
                         "of user %2 are left out")
              .arg(paths.size())
              .arg(enumeration.userName()));
}

void DedupChecksumHandOver::calculateChecksumForRemainingFiles(ChecksumSubject &enumeration)
{
    // Nothing computes checksums, so the walk's end is their end: a backup waiting for them goes on.
    enumeration.setChecksumCreationStatus(2);
}

void DedupChecksumHandOver::handleEnumerationCompletion(ChecksumSubject &enumeration)
{
    enumeration.setChecksumCreationStatus(2);
}

void DedupChecksumHandOver::startCheckSumCalculation(ChecksumSubject &enumeration)
{
    const QString reason = QStringLiteral("Checksum pass is not available for user %1 in profile %2")
                               .arg(enumeration.userName(), enumeration.profileName());
    trace(reason);
    // Rows without a checksum stay so; a backup that waited for the pass fails for this reason.
    enumeration.setChecksumPassFailure(reason);
}

bool DedupChecksumHandOver::findCheckSumForDedupUserCDP(ChecksumSubject &enumeration,
                                                        const QStringList &paths, bool)
{
    trace(
        QStringLiteral("CDP_> Checksum creation is not available: %1 changed file(s) of user %2 wait for the "
                       "next walk")
            .arg(paths.size())
            .arg(enumeration.userName()));
    return false;
}

bool DedupChecksumHandOver::reIterateRenamedFilesAndUpdateSeekID(ChecksumSubject &enumeration, bool)
{
    trace(QStringLiteral("CDP_> Seek identifiers of renamed files of user %1 are not refreshed: no checksum "
                         "creation")
              .arg(enumeration.userName()));
    return false;
}

QVariantMap DedupChecksumHandOver::emptyFolderRecord(const QString &path, qint64 modified, bool continuous)
{
    return {{QStringLiteral("CHECKSUM_FILENAME"), path},
            {QStringLiteral("CHECKSUM_VALUE"), QStringLiteral("NA")},
            {QStringLiteral("CHECKSUM_FILELMD"),
             DataBaseController::convertDateFormatToGMT(QString::number(modified),
                                                        QStringLiteral("MM-dd-yyyy HH:mm:ss"))},
            {QStringLiteral("CHECKSUM_FILESIZE"), QStringLiteral("0")},
            {QStringLiteral("CHECKSUM_FILESEEKID"), QStringLiteral("NA")},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), QString()},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), QStringLiteral("NA")},
            {QStringLiteral("FILE_OR_FOLDER"), 1},
            {QStringLiteral("CONSIDERED"), 1},
            {QStringLiteral("LINK_CONSIDERED"), 0},
            {QStringLiteral("CDP_CONSIDERED"), continuous ? 1 : 0},
            {QStringLiteral("IS_EXCLUDED"), 0},
            {QStringLiteral("BACKUP_STATUS"), 1}};
}

void DedupChecksumHandOver::recordEmptyFolders(ChecksumSubject &enumeration, const QStringList &paths)
{
    if (paths.isEmpty() || enumeration.isStopped())
        return;
    const bool continuous =
        enumeration.isCDPInitatedEnumeration() &&
        ContinuousProtectionSettings::read(enumeration.userName(), enumeration.profileName()).enabled != 0;
    QVariantList records;
    for (const QString &path : paths) {
        struct stat st {};
        // Gone or replaced since the walk saw it: nothing to keep.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        records.append(emptyFolderRecord(path, qint64(st.st_mtim.tv_sec), continuous));
    }
    if (records.isEmpty())
        return;
    const auto database =
        UserDS::userDsObject()->dbControllerForUser(enumeration.userName(), enumeration.profileName());
    // A folder's row carries no seek identifiers of the engine: it is filed as a name without them.
    if (!database || !database->insertChecksumConsideredAndBackupstatusInZpfile(
                         records, enumeration.profileName(), enumeration.backupType(), true, false)) {
        trace(QStringLiteral("ENUMERATION_> %1 empty folder(s) of user %2 in profile %3 were not recorded")
                  .arg(records.size())
                  .arg(enumeration.userName(), enumeration.profileName()));
        return;
    }
    trace(QStringLiteral("ENUMERATION_> %1 empty folder(s) of user %2 in profile %3 recorded")
              .arg(records.size())
              .arg(enumeration.userName(), enumeration.profileName()));
}

std::shared_ptr<DedupChecksumHandOver> DedupChecksumHandOver::shared()
{
    std::lock_guard lock(gLock);
    if (!gShared)
        gShared = std::make_shared<DedupChecksumHandOver>();
    return gShared;
}

void DedupChecksumHandOver::setShared(std::shared_ptr<DedupChecksumHandOver> handOver)
{
    std::lock_guard lock(gLock);
    gShared = std::move(handOver);
}
