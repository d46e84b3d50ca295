#pragma once

#include "common/ui/LogViewController.h"
#include "monitor/logs/MonitorSessionLogs.h"

// The session-log windows while they are open (null once released).
class MonitorSessionLogsTestAccess {
public:
    static LogViewController *logViewer(const MonitorSessionLogs &logs) { return logs.mViewer; }
    static QWidget *sessionLogWindow(const MonitorSessionLogs &logs) { return logs.mListWindow; }
    static QWidget *builtInViewer(const MonitorSessionLogs &logs) { return logs.mBuiltInViewer; }
};
