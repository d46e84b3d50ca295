#pragma once

#include <QString>

// The scheduler window's own numbering of the files it reads and writes (the main controller has
// another). Only the configuration keys are shared with the other programs.
namespace SchedulerFilePaths {

// The path of file `number`; "" for a number the numbering does not list. Reads and makes nothing.
QString pathForApplicationFile(int number);
// The title of every alert of the scheduler window.
QString applicationName();
inline bool isQuarvelApplication() { return true; }

} // namespace SchedulerFilePaths
