#pragma once

#include "engine/remote/ConsoleSettingsFollowUp.h"

#include <QPointer>

#include <functional>

#include "engine/shell/ZazivurAvevezController.h"

// The engine controller's side of a console settings change: the continuous protection, the
// enumeration and backup restarts, the bandwidth of running operations, the delayed start, the
// dedup switch and the monitors, each reached on the main thread. A changed start-at-login choice
// is told to the profile's running monitor; without one the monitor is started in that user's
// session, as the user, so that it applies the choice to its login item.
class ConsoleSettingsShellFollowUp : public ConsoleSettingsFollowUp {
public:
    // (user, program): true when the program was started for the user.
    using MonitorStarter = std::function<bool(const QString &, const QString &)>;

    explicit ConsoleSettingsShellFollowUp(ZazivurAvevezController &controller, MonitorStarter starter = {});

    void continuousProtectionChanged(const QVariantMap &details) override;
    void exclusionsChanged(const QVariantMap &details, bool restartDedup) override;
    void bandwidthChanged(const QVariantMap &details) override;
    void backupTimerChanged(const QVariantMap &details) override;
    void enumerateNow(const QString &account, const QString &profile) override;
    void deduplicationChanged(const QVariantMap &details) override;
    void monitorStartChanged(const QString &account, const QString &profile) override;
    bool handInstallToMonitor(const QString &profile) override;
    void startMonitor(const QString &profile) override;

    static void install(ZazivurAvevezController &controller);

private:
    void onMain(std::function<void(ZazivurAvevezController &)> work) const;

    QPointer<ZazivurAvevezController> mController;
    MonitorStarter mStartMonitor;
};
