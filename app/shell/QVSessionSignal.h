#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Notices of the windowed application for the monitor: posts on the session bus in the one form
// the monitor hears (DistributedNotificationCenter, SessionBusNames). Tests put a sink in their place.
class QVSessionSignal {
public:
    QVSessionSignal() = delete;

    // Sends the signal; traced when there is no session bus.
    static void send(const QString &name, const QVariantMap &info = {});

    using Sink = std::function<void(const QString &name, const QVariantMap &info)>;

private:
    friend class QVSessionSignalTestAccess;
    // What takes the signals in place of the bus while set (tests' sinks).
    static Sink &sink();
};
