#include "engine/shell/LegacyDedupDevice.h"

#include "common/account/DedupStatusFile.h"
#include "engine/foundation/ProfileFiles.h"
#include "engine/legacy/LegacyJobController.h"
#include "engine/operations/QuarvelSignInDetails.h"
#include "common/platform/StandardPath.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelUserData.h"

void LegacyDedupDevice::fill(VornOperationManager::Settings &s, QuarvelUserData &account, const LegacyJobStart &start)
{
    QuarvelSignInDetails::fillDevice(account, start.user);
    s.deviceId = account.deviceID();
    s.serverRoot = account.serverRoot();
    // The flows are off only when the account's status file says "0".
    const QString statusFile = StandardPath::standardize(QuarvelEngineRunnerServices::profilePath(
        QStringLiteral("UserStatusForDedup"), start.profile, {start.user}));
    s.seekId = DedupStatusFile::flowsOn(ProfileFiles::readPropertyList(statusFile, start.profile));
    s.sourceDeviceId = start.deviceId.isEmpty() ? s.deviceId : start.deviceId;
    s.sourceNickName =
        start.nickName.isEmpty() ? QuarvelSignInDetails::computerNameForUser(start.user, start.profile) : start.nickName;
    s.searchRestore = start.searchRestore;
    s.dedupTrashRestore = start.dedupTrashRestore;
}
