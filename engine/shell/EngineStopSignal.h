#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT (what a service stop or restart sends) reach the main loop instead of ending
// the process where it stands: the handler only writes the signal's number into a pipe whose
// reading end a socket notifier watches. One at a time; the previous handlers come back with its end.
class EngineStopSignal : public QObject {
public:
    explicit EngineStopSignal(std::function<void(int signal)> onSignal);
    ~EngineStopSignal() override;

    EngineStopSignal(const EngineStopSignal &) = delete;
    EngineStopSignal &operator=(const EngineStopSignal &) = delete;

    bool isInstalled() const { return mInstalled; }

private:
    void readSignals();

    std::function<void(int)> mOnSignal;
    std::unique_ptr<QSocketNotifier> mNotifier;
    struct sigaction mPreviousTerm {};
    struct sigaction mPreviousInt {};
    bool mInstalled = false;
};
