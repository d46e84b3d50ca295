#include "enumeration/DedupChecksumHandOver.h"

#include "logging/ZPBackupProgressLogger.h"

#include <mutex>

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

void DedupChecksumHandOver::handleFileNamesWithNewline(ChecksumSubject &enumeration,
                                                       const QStringList &paths, bool, bool)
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

bool DedupChecksumHandOver::findCheckSumForDedupUserCDP(ChecksumSubject &enumeration, const QStringList &paths,
                                                        bool)
{
    trace(QStringLiteral("CDP_> Checksum creation is not available: %1 changed file(s) of user %2 wait for the "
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
