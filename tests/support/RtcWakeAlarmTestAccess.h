#pragma once

#include "common/platform/RtcWakeAlarm.h"

#include <QDateTime>
#include <QFile>

// The pending alarm as the kernel shows it; an invalid date when none is set or the machine has
// no alarm.
class RtcWakeAlarmTestAccess {
public:
    static QDateTime pendingWake()
    {
        QFile file(RtcWakeAlarm::alarmFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        bool ok = false;
        const qint64 seconds = file.readAll().trimmed().toLongLong(&ok);
        if (!ok || seconds <= 0)
            return {};
        return QDateTime::fromSecsSinceEpoch(seconds);
    }
};
