#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class DriverLink;
class DriverPaths;
class DriverState;

// Pause and resume of the driver's engines. A throttle value of "-1" in both throttle files
// ("BandwidthThrottleFilePathForVorn" and "QVThrottleB.txt" beside it) holds the transfers; resume
// writes back the value they held. "pause.txt" of the scheduled account tells the applications.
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

    DriverPause(DriverState &state, const DriverPaths &paths, DriverLink *link);

    // Pauses a going run, resumes a paused one.
    void pauseResume();
    // A run's own reset at its start: resumes without telling the monitors; later presses are
    // told again.
    void resetWithoutReport();
    // "1" or "0" into "pause.txt" of `CurrentSchedulerUser`; nothing without one.
    void setPauseState(bool paused);

    Button button() const { return mButton; }
    void setClock(std::function<QDateTime()> now) { mNow = std::move(now); }

private:
    void writeThrottle(const QString &value);
    QString throttleFile() const;

    DriverState &mState;
    const DriverPaths &mPaths;
    DriverLink *mLink;
    Button mButton;
    std::function<QDateTime()> mNow;
};
