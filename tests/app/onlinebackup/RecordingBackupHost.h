#pragma once

#include "tests/app/onlinebackup/OnlineBackupTestSupport.h"

#include "app/onlinebackup/OnlineBackupHost.h"
#include "common/ui/NetworkViewController.h"
#include "app/views/BackupsetViewControllerInterface.h"
#include "app/views/PreferencePaneInterfaces.h"
#include "app/views/QVAlertPresenter.h"
#include "app/views/QVTabViewController.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace onlinebackuptest {

// A host that keeps every message meant for the engine and answers alerts from a script (the
// default button when the script is empty).
struct RecordingBackupHost : OnlineBackupHost, QVAlertPresenter {
    QList<QVariantMap> sent;
    QStringList channels;
    QStringList alerts;
    QList<int> answers;
    // Runs as each message is sent, before it is kept.
    std::function<void(const QVariantMap &)> onSend;
    QVTabViewController tab;

    int present(const QVAlertRequest &request) override
    {
        alerts << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    QStringList sentTypes() const
    {
        QStringList types;
        for (const QVariantMap &message : sent)
            types << message.value(QStringLiteral("type")).toString();
        return types;
    }

    bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest) override { return false; }
    bool sendData(const QVariantMap &message, int) override
    {
        if (onSend)
            onSend(message);
        sent << message;
        return true;
    }
    void updateDetailsServer(const QString &channel) override { channels << channel; }
    QString LoggedInprofileName() const override { return {}; }
    QString accountName() const override { return kAccount; }
    QVAlertPresenter &alertPresenter() override { return *this; }
    QVTabViewController *tabView() override { return &tab; }
    QWidget *mainWindow() override { return nullptr; }
    bool localRunning = false;
    NetworkViewController *bandwidth = nullptr;
    BackupsetViewControllerInterface *pane = nullptr;
    NetworkViewController *bandwidthView() override { return bandwidth; }
    BackupsetViewControllerInterface *backupsetPane() override { return pane; }
    QStringList removedJobs;
    bool isLocalBackupRunning() const override { return localRunning; }
    bool isScheduleBackupInProgressForUser(const QString &) const override { return false; }
    void displaySchedulerView() override {}
    void removeJob(const QString &job) override { removedJobs << job; }
    void refreshRestoreOnlineView() override {}
    void ShowAlertForEncryptionVerification() override {}
    void updateUserInfoWthAccountStatus(const QString &) override {}
    void checkForDevicesAndShowAdoptWindow(bool) override {}
    void upgrade() override {}
    void setBackupOrDeleteInProgress(bool) override {}
    QVariantMap getQuotaDetails() const override { return {}; }
    QString planType() const override { return {}; }
    bool isVornUser() const override { return true; }
    void postSessionSignal(const QString &, const QVariantMap &) override {}
    void openURL(const QString &) override {}
};

} // namespace onlinebackuptest
