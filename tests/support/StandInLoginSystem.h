#pragma once

#include "common/platform/SystemSleepWatcher.h"
#include "engine/scheduler/SchedulePower.h"
#include "engine/scheduler/SessionPowerPolicy.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/StandInLogind.h"

#include <QDBusConnection>
#include <QThread>

// logind and polkit stand-ins on a bus of the test's own, answering on a thread of their own (the
// engine's calls wait for them). Opened `asTheEnginesBus`, the connection the engine's power
// requests use on the system bus is made on this bus first, so the engine's own `LogindSchedulePower`
// reaches the stand-ins; it goes again with the world.
struct StandInLoginSystem {
    PrivateBus bus;
    QThread thread;
    StandInLogind logind;
    StandInPolkit polkit;
    QString address;
    // Why the world could not be had (the caller skips); empty when it stands.
    QString skip;

    explicit StandInLoginSystem(bool asTheEnginesBus = false) : mEnginesBus(asTheEnginesBus)
    {
        if (!bus.start() || (address = bus.address()).isEmpty()) {
            skip = QStringLiteral("dbus-daemon is not installed or did not start");
            return;
        }
        registerLoginBusTypes();
        polkit.session = [this](const QString &id) -> std::optional<StandInLogind::Session> {
            for (const StandInLogind::Session &session : logind.sessions())
                if (session.id == id)
                    return session;
            return std::nullopt;
        };
        QDBusConnection side = QDBusConnection::connectToBus(address, kSideName);
        if (!side.registerService(SystemSleepWatcher::kLogin1Service) ||
            !side.registerService(SessionPowerPolicy::kAuthorityService) ||
            !side.registerVirtualObject(SystemSleepWatcher::kLogin1Path, &logind, QDBusConnection::SubPath) ||
            !side.registerVirtualObject(SessionPowerPolicy::kAuthorityPath, &polkit)) {
            skip = QStringLiteral("the stand-ins could not take their names on the bus");
            return;
        }
        logind.moveToThread(&thread);
        polkit.moveToThread(&thread);
        thread.start();
        if (mEnginesBus) {
            // One the engine left on a bus that has gone would be taken in this one's place.
            QDBusConnection::disconnectFromBus(LogindSchedulePower::kBusConnectionName);
            if (!QDBusConnection::connectToBus(address, LogindSchedulePower::kBusConnectionName)
                     .isConnected())
                skip = QStringLiteral("the engine's power connection could not be made on the test's bus");
        }
    }
    ~StandInLoginSystem()
    {
        if (mEnginesBus)
            QDBusConnection::disconnectFromBus(LogindSchedulePower::kBusConnectionName);
        if (thread.isRunning()) {
            QDBusConnection side(kSideName);
            side.unregisterObject(SystemSleepWatcher::kLogin1Path, QDBusConnection::UnregisterTree);
            side.unregisterObject(SessionPowerPolicy::kAuthorityPath);
            thread.quit();
            thread.wait();
        }
        QDBusConnection::disconnectFromBus(kSideName);
    }

    // polkit leaves the bus.
    void withdrawPolkit()
    {
        QDBusConnection(kSideName).unregisterService(SessionPowerPolicy::kAuthorityService);
    }

    // The engine's power requests on this bus, as the scheduler makes them.
    std::shared_ptr<LogindSchedulePower> power() const
    {
        return std::make_shared<LogindSchedulePower>(address);
    }

private:
    static inline const QString kSideName = QStringLiteral("stand-in-login-system");
    bool mEnginesBus = false;
};
