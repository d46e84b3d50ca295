#include "app/onlinebackup/NetworkSystemController.h"

#include "common/account/ZPUtility.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/utility/ZPUtilityBase.h"

void NetworkSystemController::volumeUnmounted(const QString &volumePath)
{
    if (volumePath.isEmpty() || (ZPUtilityBase::isDedupServer() && ZPUtility::checkDedupStatusFromPlist()))
        return;
    mController().deleteNodeFromTreeWithPath(SelectionPaths::treePath(volumePath));
}
