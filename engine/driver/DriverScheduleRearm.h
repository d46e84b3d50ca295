#pragma once

#include "engine/driver/DriverEndServices.h"
#include "engine/driver/DriverState.h"

#include <QDateTime>
#include <QString>

// After a scheduled job of the driver: the job's schedule items are finished in the profile's
// schedule file and moved on to their next time (an hourly item becomes a daily one an hour on),
// finished one-time items are dropped, the scheduler state goes idle, the logout flags of running
// backups are cleared, an item held back because its backup set changed is put back, and five
// seconds later the scheduler is asked to look again. Only a scheduled job does any of this, once.
class DriverScheduleRearm {
public:
    struct Places {
        // The profile whose schedule file is changed, with that user's rights.
        QString profile;
        QString scheduleFile;
        QString logoutStateFile;
        QString consoleUser;
        QString consoleHome;
        QString accountName;
    };

    DriverScheduleRearm(DriverState &state, DriverEndServices &services);

    void postScheduleSettings(const Places &places);

    // The next time of an item that ran, and its new frequency (pure, for the rules' sake).
    struct Next {
        QDateTime time;
        qint32 frequency = 0;
        bool moved = false;
    };
    static Next nextAfterRun(const class QuarvelScheduleItem &item, const QDateTime &now,
                             const std::optional<QDateTime> &lateStart);

private:
    void clearLogoutFlags(const QString &path);

    DriverState &mState;
    DriverEndServices &mServices;
};
