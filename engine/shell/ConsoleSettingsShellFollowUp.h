#pragma once

#include "remote/ConsoleSettingsFollowUp.h"

#include <QPointer>

#include "shell/ZazivurAvevezController.h"

// The engine controller's side of a console settings change: the continuous protection, the
// enumeration and backup restarts, the bandwidth of running operations, the delayed start, the
// dedup switch and the monitors, each reached on the main thread. The engine never starts a
// program for the user here: monitors that run are told, others read the files when they start.
class ConsoleSettingsShellFollowUp : public ConsoleSettingsFollowUp {
public:
    explicit ConsoleSettingsShellFollowUp(ZazivurAvevezController &controller) : mController(&controller) {}

    void continuousProtectionChanged(const QVariantMap &details) override;
    void exclusionsChanged(const QVariantMap &details, bool restartDedup) override;
    void bandwidthChanged(const QVariantMap &details) override;
    void backupTimerChanged(const QVariantMap &details) override;
    void enumerateNow(const QString &account, const QString &profile) override;
    void deduplicationChanged(const QVariantMap &details) override;
    void monitorStartChanged(const QString &account, const QString &profile) override;
    bool handInstallToMonitor(const QString &profile) override;

    static void install(ZazivurAvevezController &controller);

private:
    void onMain(std::function<void(ZazivurAvevezController &)> work) const;

    QPointer<ZazivurAvevezController> mController;
};
