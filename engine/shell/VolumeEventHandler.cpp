#include "engine/shell/VolumeEventHandler.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/VornOperationController.h"
#include "engine/operations/CoordinatedOperationController.h"
#include "engine/operations/QuarvelCoreOperationsCoordinator.h"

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
    // The older path's jobs are kept by the registry, not the coordinator.
    for (const auto &jobs : UserDS::userDsObject()->getAllBackupOperationController())
        for (const auto &job : jobs)
            if (job)
                job->volumeUnmountNotificationForVolumeName(volumePath);
}
