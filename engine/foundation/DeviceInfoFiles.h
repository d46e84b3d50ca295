#pragma once

#include <QString>

// This computer's device identifier for an account, as the engine keeps it: the account's own
// device file ("DeviceInfoPath") when it stands, else the account's entry in the computer's
// shared one ("RootDeviceInfoPath"). Both files are the engine's: one that is no regular file of
// the engine's own user is not read.
class DeviceInfoFiles {
public:
    DeviceInfoFiles() = delete;

    // Empty for an account that is no single path component, or when neither file names a device.
    static QString deviceIdForAccount(const QString &account);
};
