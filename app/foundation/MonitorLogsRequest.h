#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Asks the tray monitor to open its session-log window: a running monitor hears the session
// signal named by "ViewLogs"; otherwise the request file "viewLogs" is left in the application
// root folder and the monitor is started, reading the file when it comes up.
class MonitorLogsRequest {
public:
    using SignalPoster = std::function<void(const QString &name, const QVariantMap &info)>;
    using Launcher = std::function<void(const QString &program, const QStringList &arguments)>;

    // False when the request file could not be written (traced); the monitor is started anyway.
    static bool send(const SignalPoster &post, const Launcher &launch);
};
