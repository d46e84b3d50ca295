#pragma once

#include <QObject>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

// SIGTERM and SIGINT (what a service stop or restart sends) reach the main loop instead of ending
// the process where it stands: the handler only writes the signal's number into a pipe whose
// reading end a socket notifier watches. One at a time; the previous handlers come back with its end.
//
// The end is bounded whatever the main thread is doing: the handler also calls `atSignal` (it must
// be safe in a signal handler: the runners' stop of their reads), and a thread of its own ends the
// process with status 0 `lastResort` after the first signal, should the main loop not have ended
// it by then (a main thread held by a worker's call, a teardown that waits).
class EngineStopSignal : public QObject {
public:
    using AtSignal = void (*)();
    EngineStopSignal(std::function<void(int signal)> onSignal, AtSignal atSignal = nullptr,
                     std::chrono::milliseconds lastResort = std::chrono::milliseconds::max());
    ~EngineStopSignal() override;

    EngineStopSignal(const EngineStopSignal &) = delete;
    EngineStopSignal &operator=(const EngineStopSignal &) = delete;

    bool isInstalled() const { return mInstalled; }

private:
    void readSignals();

    std::function<void(int)> mOnSignal;
    std::unique_ptr<QSocketNotifier> mNotifier;
    std::thread mLastResort;
    struct sigaction mPreviousTerm {};
    struct sigaction mPreviousInt {};
    bool mInstalled = false;
};
