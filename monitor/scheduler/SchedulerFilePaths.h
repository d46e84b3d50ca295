#pragma once

#include "common/platform/ApplicationFileCodes.h"

#include <QString>

// The scheduler window's own numbering of the files it reads and writes (the main controller has
// another). Only the configuration keys are shared with the other programs.
namespace SchedulerFilePaths {

// The path of file `number`; "" for a number the numbering does not list. Reads and makes nothing.
QString pathForApplicationFile(int number);
// The immediate cut-off file ("ApplicationPrefNewFilePath", standardised): the per-account cut-off
// entries the cut-off box writes at once. It names the application preference file the engine reads.
QString immediateCutOffPath();
// The title of every alert of the scheduler window.
QString applicationName();
inline bool isQuarvelApplication() { return true; }

} // namespace SchedulerFilePaths
