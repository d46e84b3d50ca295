#pragma once

#include "app/onlinebackup/OnlineBackupHost.h"
#include "app/views/QVAlertPresenter.h"

#include <QApplication>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// The application around a settings or scheduler tab: it records the frames the tab hands to the
// engine link and the notices it posts, and answers alerts from a script.
struct RecordingHost : OnlineBackupHost, QVAlertPresenter {
    QString account = QStringLiteral("alice");
    bool vorn = true;
    QList<QVariantMap> frames;
    QStringList posted, alerts, channels;
    QList<int> answers;

    static void ensureApplication()
    {
        if (QCoreApplication::instance())
            return;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tab_tests";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }

    QStringList types() const
    {
        QStringList out;
        for (const QVariantMap &frame : frames)
            out << frame.value(QStringLiteral("type")).toString() + QStringLiteral(" ") +
                       frame.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")).toString();
        return out;
    }

    int present(const QVAlertRequest &request) override
    {
        alerts << request.message;
        return answers.isEmpty() ? 1 : answers.takeFirst();
    }
    bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request) override
    {
        frames << QVariantMap{{QStringLiteral("type"), QStringLiteral("clientCoreOperation")},
                              {QStringLiteral("data"), request.toMap()}};
        return true;
    }
    bool sendData(const QVariantMap &message, int) override
    {
        frames << message;
        return true;
    }
    void updateDetailsServer(const QString &channel) override
    {
        channels << channel;
        frames << QVariantMap{{QStringLiteral("type"), QStringLiteral("RemoteManage")},
                              {QStringLiteral("data"), QVariantMap{{QStringLiteral("ChannelType"), channel}}}};
    }
    QString LoggedInprofileName() const override { return QStringLiteral("profile"); }
    QString accountName() const override { return account; }
    // A real box's presenter when a test answers at the desktop; the script otherwise.
    QVAlertPresenter *desktop = nullptr;
    QVAlertPresenter &alertPresenter() override { return desktop ? *desktop : *this; }
    QVTabViewController *tab = nullptr;
    QString plan;
    int upgrades = 0;
    QVTabViewController *tabView() override { return tab; }
    QWidget *mainWindow() override { return nullptr; }
    bool isLocalBackupRunning() const override { return false; }
    bool isScheduleBackupInProgressForUser(const QString &) const override { return false; }
    void displaySchedulerView() override {}
    void removeJob(const QString &) override {}
    void refreshRestoreOnlineView() override {}
    void ShowAlertForEncryptionVerification() override {}
    void updateUserInfoWthAccountStatus(const QString &) override {}
    void checkForDevicesAndShowAdoptWindow(bool) override {}
    void upgrade() override { ++upgrades; }
    void setBackupOrDeleteInProgress(bool) override {}
    QVariantMap getQuotaDetails() const override { return {}; }
    QString planType() const override { return plan; }
    bool isVornUser() const override { return vorn; }
    void postSessionSignal(const QString &name, const QVariantMap &) override { posted << name; }
    void openURL(const QString &) override {}
};
