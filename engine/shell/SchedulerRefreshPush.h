#pragma once

#include <QVariantMap>

class ZazivurAvevezController;

// "updatescheduler": a schedule record goes to the console channels of its "Profile", off the
// caller's thread, so the web console looks at the schedule again; traced when the engine has no
// channels. The cancel command and a driver job's schedule re-arm both send it.
class SchedulerRefreshPush {
public:
    SchedulerRefreshPush() = delete;
    static void send(ZazivurAvevezController &controller, const QVariantMap &record);
};
