#pragma once

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The schedule editor's model: which items of the schedule list belong to the signed-in account
// and console user, and how the tab's controls create, change or delete the item of one job.
// Every change goes through the schedule file's lock and is made on the list read inside it, so
// the engine's and the monitor's changes to other items are never written over.
class ScheduleJobEditor {
public:
    enum class Job { Online = 0, Local = 1, NetworkDrive = 2, Restore = 3 };

    struct Account {
        QString accountName; // the account user name
        QString accountPart; // the user name for a storage-service account, as typed for an rsync one
        QString console;     // the short name of the console user
        QString scrambledPassword;
        QString serverAddress;
        QString webServerAddress;
        bool vornUser = true;
    };

    // What the tab's controls say of the job.
    struct Form {
        Job job = Job::Online;
        QTime startTime; // the time of day on the user's clock
        bool daily = false;
        bool startImmediately = false;
        QList<qint32> days; // checked day numbers, 0 Sunday to 6 Saturday, in cell order
        bool sendEmail = false;
        QString emails;
        qint64 notifyMe = 0;
        bool desktopNotification = true;
        bool startMissed = true;
    };

    ScheduleJobEditor(QuarvelScheduleFile file, Account account);

    // "<account part>: <console user>".
    QString userKey() const { return mAccount.accountPart + QStringLiteral(": ") + mAccount.console; }
    // The items of the account for the console user, in file order; an item without a console
    // part belongs to every user of the account.
    static QList<QuarvelScheduleItem> itemsOfUser(const QList<QuarvelScheduleItem> &items,
                                                  const QString &accountPart, const QString &console);
    // The day boxes the tab checks for an item: every day for hourly, daily and monthly jobs, the
    // item's days otherwise, none for a one-off.
    static QList<qint32> shownDays(const QuarvelScheduleItem &item);
    // 2 for all seven days, 5 for one to six, 0 when only started immediately, -1 (delete) otherwise.
    static qint32 frequencyFor(const Form &form);

    // Creates, changes or deletes the job's item as the controls say; a created or changed item
    // gets its next run from `now`. Start immediately adds a one-off item of the job due now beside
    // the job's own item (the days and time stay the job's), unless one waits or runs already; off,
    // it takes the job's one-offs away. False when the file could not be changed.
    bool updateSchedulerDetails(const Form &form, const QDateTime &now = QDateTime::currentDateTime()) const;
    // The first schedule of a new account (online, daily, every day); nothing when the user has
    // items already. True when one was made.
    bool createDefaultSchedule(const QDateTime &now) const;

    // Network-drive paths left the online set of an older installation: each online item of the
    // user gets a network-drive twin (same days and time, not started). Nothing when the user has a
    // network-drive item already; true when items were added.
    bool addNetworkDriveSchedules() const;

private:
    QuarvelScheduleItem newItem(const Form &form, const QDateTime &now) const;
    bool isJob(const QuarvelScheduleItem &item, Job job) const;

    QuarvelScheduleFile mFile;
    Account mAccount;
};
