#pragma once

#include <QString>

// A running job of the older per-job path ("IntBackup", "IntLocalBackup", "IntRestore").
class VornOperationController {
public:
    virtual ~VornOperationController() = default;
    // A volume was unmounted while the job runs; a backup whose set lies partly on it reports the
    // drive as disconnected at its end.
    virtual void volumeUnmountNotificationForVolumeName(const QString &volume) { (void)volume; }
};
