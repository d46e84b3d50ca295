#pragma once

#include "engine/remote/RemoteEngineServices.h"

#include <QPointer>

#include "engine/shell/ZazivurAvevezController.h"

// The engine controller's side of the console session: its core-operation routing on the main
// thread and its senders to the profile's applications and monitors.
class RemoteShellServices : public RemoteEngineServices {
public:
    explicit RemoteShellServices(ZazivurAvevezController &controller) : mController(&controller) {}

    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override;
    void sendToProfile(const QVariantMap &message, int tag, const QString &profile, const QString &account,
                       bool toMonitor) override;
    bool isNetworkReachable() const override;
    QString localRestoreListing(const LocalRestoreListing &request) override;
    void uploadLocalBackupQuota(const QString &account, const QString &profile) override;
    bool validateUser(const QVariantMap &signIn) const override;
    bool isScheduleExistForUser(const QString &key) const override;
    std::optional<QDateTime> nextScheduledTime() const override;
    void rememberMonitorMessage(const QString &profile, const QVariantMap &message) override;
    QStringList profiles() const override;
    void stopBackupAndRestartEnumerationAndBackup(const QVariantMap &details) override;
    void stopBackgroundSizeCalculator(bool local) override;
    void onlineSetChangedForDedup(const QString &account, const QString &profile) override;
    void stopAllOperationOnMachineAdopt(const QString &account, const QString &deviceId) override;
    void restartServerDatabasesAfterAdoption(const QString &account, const QString &profile) override;
    // `ConsoleComputerDeletion` with this engine's operations, on the caller's thread.
    void stopAllOperationOnMachineDelete(const QString &account, const QString &profile, const QVariantMap &data) override;
    // On the main thread, waited for.
    void stopAllOperationsForUser(const QString &account, const QString &profile) override;
    void updateLoginDetailsForUser(const QString &account, const QString &profile, const QString &address) override;
    bool doesOperationExistForUser(const QString &account, const QString &profile) const override;
    // On the main thread, waited for.
    void stopContinuousProtectionForUser(const QString &account) override;

    static void install(ZazivurAvevezController &controller);
    // The engine-start pass over the profiles' console sessions, off the main thread; after a
    // quick restart it runs 120 s later instead.
    static void startConsoleSessions(ZazivurAvevezController &controller);

private:
    // A controller that is gone (a test's) takes nothing more.
    QPointer<ZazivurAvevezController> mController;
};
