#pragma once

#include "engine/legacy/LegacyWifiSmallFiles.h"
#include "engine/foundation/WifdUredodZipBatches.h"

class LegacyWifiSmallFilesTestAccess {
public:
    // Batches close at this many files (from the next one on).
    static void setBatchFiles(LegacyWifiSmallFiles &wifi, qsizetype files)
    {
        if (wifi.mZip)
            wifi.mZip->setBatchFiles(files);
    }
};
