#pragma once

#include "monitor/preferences/MonitorPreferences.h"

// The preferences window and its bandwidth view while they are open (null once released).
class MonitorPreferencesTestAccess {
public:
    static QWidget *window(const MonitorPreferences &preferences) { return preferences.mWindow; }
    static QWidget *bandwidthView(const MonitorPreferences &preferences) { return preferences.mView; }
};
