#pragma once

#include "engine/shell/VolumeEvents.h"

// Volumes passed on to every enumeration the registry holds and, on an unmount, to every running
// operation of the coordinator.
class VolumeEventHandler : public VolumeEvents {
public:
    void volumeMounted(const QString &volumePath) override;
    void volumeUnmounted(const QString &volumePath) override;
    // Every running operation hears of the unmount, whether or not an enumeration watched it.
    static void observeVolumeUnmountForOngoingBackupOperationsForVolumePath(const QString &volumePath);
};
