#include "engine/driver/DriverDedupStatus.h"

#include "common/account/DedupStatusFile.h"
#include "engine/driver/DriverPaths.h"
#include "engine/foundation/ProfileFiles.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

namespace {
const QString kKey = QStringLiteral("UserStatusForDedup");
}

DriverDedupStatus::DriverDedupStatus(const DriverPaths &paths, QString consoleProfile)
    : mPaths(paths), mConsoleProfile(std::move(consoleProfile))
{
}

bool DriverDedupStatus::checkDedupStatusFromPlist() const
{
    const QString path = mPaths.pathForKey(kKey);
    if (path.isEmpty())
        return true;
    return DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(path, mConsoleProfile));
}

void DriverDedupStatus::writeDedupStatusInPlist() const
{
    const QString path = mPaths.pathForKey(kKey);
    if (!path.isEmpty())
        QuarvelOperationFileAccess::replaceFile(path, PropertyList::toData(DedupStatusFile::offContent()),
                                                mConsoleProfile, 0644);
}
