#include "shell/VolumeEventHandler.h"

#include "enumeration/DedupFileEnumeration.h"
#include "foundation/UserDS.h"
#include "operations/CoordinatedOperationController.h"
#include "operations/QuarvelCoreOperationsCoordinator.h"

void VolumeEventHandler::volumeMounted(const QString &volumePath)
{
    for (const UserDS::EnumerationEntry &entry : UserDS::userDsObject()->fileEnumerationControllers())
        if (entry.EnumerationObj)
            entry.EnumerationObj->volumeMounted(volumePath);
}

void VolumeEventHandler::volumeUnmounted(const QString &volumePath)
{
    for (const UserDS::EnumerationEntry &entry : UserDS::userDsObject()->fileEnumerationControllers())
        if (entry.EnumerationObj)
            entry.EnumerationObj->volumeUnmounted(volumePath);
    observeVolumeUnmountForOngoingBackupOperationsForVolumePath(volumePath);
}

void VolumeEventHandler::observeVolumeUnmountForOngoingBackupOperationsForVolumePath(const QString &volumePath)
{
    for (const auto &controller : QuarvelCoreOperationsCoordinator::sharedCoordinator()->getAllOperationController())
        if (controller)
            controller->volumeUnmountNotificationForVolumeName(volumePath);
}
