#include "onlinebackup/NetworkSystemController.h"

#include "account/ZPUtility.h"
#include "onlinebackup/SelectionPaths.h"
#include "utility/ZPUtilityBase.h"

void NetworkSystemController::volumeUnmounted(const QString &volumePath)
{
    if (volumePath.isEmpty() || (ZPUtilityBase::isDedupServer() && ZPUtility::checkDedupStatusFromPlist()))
        return;
    mController().deleteNodeFromTreeWithPath(SelectionPaths::treePath(volumePath));
}
