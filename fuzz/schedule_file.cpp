// Schedule files from untrusted bytes, as a user can write them for the engine's scheduler: the
// items read are refused or placed by every next-run rule, and every rule ends (the fuzzer's
// timeout catches a loop). An item the rules place after a run lies ahead of the clock.

#include "fuzz/support/FuzzWorld.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/ScheduleNextRun.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzworld::setUp(MainBundle::Application::Engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const auto items = QuarvelScheduleFile::decode(fuzzworld::bytes(data, size), &error);
    if (!items)
        return 0;
    const QDateTime now(QDate(2026, 3, 9), QTime(10, 0));
    for (const QuarvelScheduleItem &item : *items) {
        if (ScheduleNextRun::refusal(item))
            continue;
        const QDateTime next = ScheduleNextRun::nextTimeAfterRun(item, now);
        const bool steps = item.frequency() == QuarvelScheduleItem::Daily ||
                           item.frequency() == QuarvelScheduleItem::Hourly ||
                           item.frequency() == QuarvelScheduleItem::Weekdays;
        // The steps are bounded (an hourly item twenty years back may not catch up); within that
        // reach a stepping item moves past now.
        const bool withinReach = qAbs(item.scheduleTime().secsTo(now)) < 20LL * 365 * 86400;
        if (steps && withinReach && next <= now)
            fuzzworld::violated("a stepping item stayed at or before the clock after a run",
                                item.scheduleTime().toString(Qt::ISODate));
        ScheduleNextRun::nextTimeAfterMissedStart(item, now);
        ScheduleNextRun::nextTransferDate(item, now);
        ScheduleNextRun::nextSelectedDayFromToday(item, item.scheduleTime().toLocalTime().time(), now);
        ScheduleNextRun::statusAfterRun(item);
    }
    ScheduleNextRun::getNextScheduleForUser(*items, QStringLiteral("carol"), QStringLiteral("carol"));
    return 0;
}
