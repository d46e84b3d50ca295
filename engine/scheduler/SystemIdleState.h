#pragma once

#include <QString>

#include <atomic>
#include <functional>

// The engine's record of the machine's idle state: a marker file that exists exactly while the
// user is idle (the bandwidth readers look at it) and a refresh of every running backup's
// bandwidth on each change. The marker lies in the console user's home and is written with that
// user's rights.
class SystemIdleState {
public:
    struct Settings {
        std::function<QString()> consoleProfile;
        std::function<void()> refreshBandwidth;
    };

    explicit SystemIdleState(Settings settings) : mSettings(std::move(settings)) {}

    void timerBeginsIdling();
    void timerFinishedIdling();
    bool isSystemInIdleState() const { return mIdle; }
    // "SystemIdleStateFilePath" for the profile; empty without a profile.
    static QString markerPath(const QString &profile);

private:
    void change(bool idle);

    Settings mSettings;
    std::atomic<bool> mIdle{false};
};
