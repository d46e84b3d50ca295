#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Hands the error report to the tray monitor, which owns the report form: a monitor that is not
// running is started and finds the request in its launch request file ("LaunchPath"); either way
// the session signal named by "OpenPreferencesNotification" with the object "sendErrorReport"
// asks the running monitor to open the form.
class ErrorReportRequest {
public:
    struct Options {
        bool monitorRunning = false;
        std::function<void()> launchMonitor;
        std::function<void(const QString &name, const QVariantMap &info)> postSignal;
    };

    // False when the launch request file could not be written (traced); the rest goes on.
    static bool send(const Options &options);
};
