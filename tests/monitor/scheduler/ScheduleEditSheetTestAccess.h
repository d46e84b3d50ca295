#pragma once

#include "monitor/scheduler/ScheduleEditSheet.h"

class ScheduleEditSheetTestAccess {
public:
    static bool scheduleHourlyBackup(const ScheduleEditSheet &sheet) { return sheet.mScheduleHourlyBackup; }
};
