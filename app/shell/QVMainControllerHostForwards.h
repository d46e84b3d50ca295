#pragma once

#include "common/account/User.h"
#include "app/shell/QVMainController.h"

// What every tab's host passes straight on to the main controller (the engine link, the alert
// panel, the signed-in account and the session logs). `Host` is the tab's host interface; the
// tab's own host adds what is particular to it.
template <class Host>
class QVMainControllerHostForwards : public Host {
public:
    explicit QVMainControllerHostForwards(QVMainController &controller) : mController(controller) {}

    bool sendDataToDaemonForCoreOperationWithDetails(CoreOperationRequest request) override
    {
        return mController.sendDataToDaemonForCoreOperationWithDetails(std::move(request));
    }
    bool sendData(const QVariantMap &message, int tag) override { return mController.sendData(message, tag); }
    void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet) override
    {
        mController.notifyDaemonWithOpCode(opCode, backupSet);
    }
    QString LoggedInprofileName() const override { return mController.LoggedInprofileName(); }
    QString accountName() const override { return mController.accountName(); }
    QVAlertPresenter &alertPresenter() override { return mController.alertPresenter(); }
    bool isVornUser() const override { return User::sharedUser()->isVornUser(); }
    void removeJob(const QString &jobName) override { mController.removeJob(jobName); }
    void ShowAlertForEncryptionVerification() override { mController.ShowAlertForEncryptionVerification(); }
    void sessionLogsUploadWithOperationsDetails(const QVariantMap &summary) override
    {
        mController.sessionLogsUploadWithOperationsDetails(summary);
    }
    void sendSessionLogInformationWithOperation(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                                                const QString &sessionLogFilePath, const QString &duration,
                                                bool isDisplayMinusInsteadOfZero) override
    {
        mController.sendSessionLogInformationWithOperation(operation, totalFileCount, syncFileCount, sessionLogFilePath,
                                                           duration, isDisplayMinusInsteadOfZero);
    }

protected:
    QVMainController &mController;
};
