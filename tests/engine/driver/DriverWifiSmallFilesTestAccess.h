#pragma once

#include "engine/driver/DriverWifiSmallFiles.h"
#include "engine/foundation/WifdUredodZipBatches.h"

// The batches behind the driver's small-file path, driven as the device's answers would.
class DriverWifiSmallFilesTestAccess {
public:
    static WifdUredodZipBatches &batches(DriverWifiSmallFiles &wifi) { return *wifi.mBatches; }
};
