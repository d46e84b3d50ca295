#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The scheduler window's cut-off and e-mail settings of a job: which keys a kind of job uses, the
// account files they live in (the ones the engine reads when it runs and reports the job), and the
// address check of the e-mail field. Writes keep every other key of a file and replace it whole.
namespace ScheduleNotificationSettings {

struct EmailKeys {
    QString enabled, addresses, notifyMe;
};
struct CutOffKeys {
    QString enabled, time;
};
struct Email {
    bool enabled = false;
    QString addresses;
    qint64 notifyMe = 0;
};
struct CutOff {
    bool enabled = false;
    QDateTime time;
};

// Nothing for a kind of job without such settings. No item: the online backup's keys.
std::optional<EmailKeys> emailKeys(const QuarvelScheduleItem *item);
std::optional<CutOffKeys> cutOffKeys(const QuarvelScheduleItem *item);

QString notificationDetailsPath(const QString &account);
QString cutOffPath(const QString &account);

std::optional<Email> readEmail(const QString &account, const QuarvelScheduleItem *item);
bool writeEmail(const QString &account, const QuarvelScheduleItem *item, const Email &email);
// When the cut-off is off (or the file holds no time) the time is 05:00 of `now`'s day.
std::optional<CutOff> readCutOff(const QString &account, const QuarvelScheduleItem *item, const QDateTime &now);
bool writeCutOff(const QString &account, const QuarvelScheduleItem *item, const CutOff &cutOff);

// The e-mail field's check: every ";" becomes "," in `field` (shown back to the user), then each
// comma-separated part, without its leading blanks, must be an address. An empty field fails.
// Answers the index of the first failing part, or nothing when all pass.
std::optional<int> firstInvalidAddress(QString &field);

} // namespace ScheduleNotificationSettings
