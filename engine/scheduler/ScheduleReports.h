#pragma once

#include "engine/operations/QuarvelScheduleLogsController.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>

// The reports of a scheduled job: the desktop notification that goes to the profile's monitor,
// and the e-mail report the account server sends on the engine's request.
class ScheduleReports : public QuarvelScheduleLogsController {
public:
    void setUserObject(const std::shared_ptr<QuarvelUserData> &user) override;
    void setOperationStatsModel(const QuarvelCoreOperationStatsModel &stats) override;
    void setOpDataModel(const std::shared_ptr<QuarvelOperationDataModel> &data) override;
    void setErrorDataModel(const std::optional<QuarvelOperationErrorDataModel> &error) override;
    void setLogsDataModel(const std::shared_ptr<QuarvelLogsDataModel> &logs) override;
    void createFilesAndDataForSchedulerNotificationWithCurrentOperationData() override;
    void showScheduleLogs(const QString &message, bool withDetails,
                          bool shouldDisplayEmailNotification) override;

    // The parts, for the engine and its tests.
    QVariantMap constructDetailsforDesktopNotificationWindowForUser(const QString &user) const;
    static int isBusinessUser(const QString &user);
    bool shouldShowDesktopNotification() const;
    // The notification's data; empty when none is shown.
    QVariantMap showDesktopNotificationWithErrorMsg(const QString &message, bool withDetails);
    void checkForEmailNotification();
    bool shouldSendEmailNotificationForCancelledAccount();
    // The form body; `addresses` is rewritten in place (";" and " " become ",").
    QString getEmailString(QString &addresses) const;
    QString getEmailSubjectString() const;
    QString getContentStrForEmail() const;
    static QString replaceSpecialCharacters(const QString &text);

private:
    struct Models {
        std::shared_ptr<QuarvelUserData> user;
        QuarvelCoreOperationStatsModel stats;
        std::shared_ptr<QuarvelOperationDataModel> data;
        std::optional<QuarvelOperationErrorDataModel> error;
        std::shared_ptr<QuarvelLogsDataModel> logs;
    };
    Models models() const;
    QString userName() const;
    QVariantMap notificationDetails() const;
    bool isBlockedByAdministrator() const;
    void sendEmailNotification(QString addresses);

    mutable std::mutex mLock;
    Models mModels;
};

// Makes every operation's logs report scheduled jobs through ScheduleReports.
void installScheduleLogsController();
