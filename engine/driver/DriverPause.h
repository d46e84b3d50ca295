#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <utility>

class DriverLink;
class DriverState;

// Pause and resume of the driver's engines. A throttle value of "-1" in both throttle files of the
// job's profile and account (`ProfileThrottleFiles`) holds the transfers; resume writes back the
// value they held. "pause.txt" in the scheduled account's root-only folder keeps the state for the
// engine; the monitors are told over the link.
class DriverPause {
public:
    // The status window's pause button: it shows whether the run goes or is paused, and whether
    // its next change is reported to the monitors (a driver run's own reset at its start is not).
    struct Button {
        bool paused = false;
        bool reportChange = true;
        QString image = QStringLiteral("QV_pause.png");
        QString toolTip = QStringLiteral("Pause backup operation");
    };

    DriverPause(DriverState &state, DriverLink *link);

    // Pauses a going run, resumes a paused one.
    void pauseResume();
    // A run's own reset at its start: resumes without telling the monitors; later presses are
    // told again.
    void resetWithoutReport();
    // The button takes the state's pause flag: a run's own reset goes through a button of its own.
    void followState();
    // "1" or "0" into "pause.txt" of `CurrentSchedulerUser`'s root-only folder; nothing without one.
    void setPauseState(bool paused);

    Button button() const { return mButton; }
    void setClock(std::function<QDateTime()> now) { mNow = std::move(now); }

private:
    void writeThrottle(const QString &value);
    // The job's profile and account, whose throttle files the engines read.
    std::pair<QString, QString> throttleOwner() const;

    DriverState &mState;
    DriverLink *mLink;
    Button mButton;
    std::function<QDateTime()> mNow;
};
