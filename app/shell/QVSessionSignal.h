#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Notices of the windowed application for the monitor: signals on the session bus (the system's
// distributed notifications). Tests put a sink in their place.
class QVSessionSignal {
public:
    QVSessionSignal() = delete;

    // The object path and interface where the monitor listens.
    static constexpr const char *kPath = "/org/quarvel/Quarvel";
    static constexpr const char *kInterface = "org.quarvel.Quarvel";

    // Sends the signal; traced when there is no session bus.
    static void send(const QString &name, const QVariantMap &info = {});

    using Sink = std::function<void(const QString &name, const QVariantMap &info)>;
    // Replaces the bus for tests; an empty sink restores it.
    static void setSink(Sink sink);
};
