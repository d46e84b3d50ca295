#pragma once

#include "common/foundation/QuarvelScheduleItem.h"

#include <QList>
#include <QString>

#include <optional>

// What the sidebar and the scheduler tab show of the scheduler at one moment: the next event of
// the signed-in user, a scheduled job in progress (own or another account's), a paused or disabled
// scheduler. Worked out from the schedule list, the scheduler status file and the views' running
// flags alone, so the tab's 5-second refresh holds no state of its own.
namespace SchedulerNextEvent {

struct Input {
    QList<QuarvelScheduleItem> items; // the whole schedule list, file order
    QString accountPart;              // the user key's account part
    QString accountName;              // the account user name
    QString console;                  // the console user
    QString statusFile;               // the scheduler status file's text, empty when missing
    int selectedKind = 0;             // the job pop-up: 0 online, 1 local, 2 network drive
    bool restoreJob = false;
    bool userTouchedImmediate = false; // the start-immediately box was changed since the last save
    // Runs of the views: any run, and a run a schedule started (not interactive).
    bool onlineRunning = false, localRunning = false;
    bool onlineUnattended = false, localUnattended = false, restoreUnattended = false;
    bool unlimitedPlan = false;
    bool vornUser = true;
};

// Every field left empty is left as it is.
struct Outcome {
    std::optional<QString> heading;
    QString headingUser; // the item's user key for the heading's tool tip; empty for none
    std::optional<QString> nextScheduleText;
    std::optional<bool> headerButtons;
    std::optional<bool> startImmediately;
    bool enableTime = false;
    // The tab is drawn again from the user's items.
    bool redraw = false;
    std::optional<bool> destinationButtonEnabled; // the online view's destination button
    std::optional<bool> volumesPopUpEnabled;      // the local view's destination pop-up

    void clearSidebar()
    {
        headerButtons = false;
        nextScheduleText = QString();
        heading = QString();
        headingUser.clear();
    }
};

Outcome compute(const Input &input);

} // namespace SchedulerNextEvent
