#pragma once

#include <QStringList>

// What the engine controller asks of the in-controller transfer driver's services
// (DriverShellServices installs them).
class DriverServices {
public:
    virtual ~DriverServices() = default;
    // Once at engine start, with every profile of the machine.
    virtual void atEngineStart(const QStringList &profiles) = 0;
    // "BackupRestore" "Pause" or "Resume" while a driver job runs; false when none runs.
    virtual bool pauseFromLink(bool pause) = 0;
    // Removes the current scheduled job's process files.
    virtual void deleteProcessFileList() = 0;
};
