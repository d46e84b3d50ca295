#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The process's local time zone set to `zone` (a tz database name) for the scope, and put back as
// it was after: a case that needs the user far from UTC sets it for itself, whatever zone the
// suite runs in. Qt reads the zone afresh after tzset().
class LocalZone {
public:
    explicit LocalZone(const char *zone) : mOld(qgetenv("TZ")), mHad(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (mHad)
            qputenv("TZ", mOld);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone &) = delete;
    LocalZone &operator=(const LocalZone &) = delete;

    // Far east of UTC (+14) and west of it (-8/-7, with daylight saving), and UTC itself: between
    // them the UTC date is a day off the local one at any time of day.
    static constexpr const char *kZones[] = {"Pacific/Kiritimati", "America/Los_Angeles", "UTC"};

private:
    QByteArray mOld;
    bool mHad;
};
