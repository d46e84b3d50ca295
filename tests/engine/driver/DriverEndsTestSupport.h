#pragma once

#include "engine/driver/DriverEndServices.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace drivertest {

// The driver's services as a test sees them: actions and traces recorded, engines running as
// set, and delayed calls kept until the test runs them (a clock of its own).
struct RecordingServices : DriverEndServices {
    bool running[2] = {false, false};
    int type = 0;
    qint32 inSync = 0;
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    QStringList calls;
    QStringList traces;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;

    // The retry marker shows from a retry's restart until the engine's next output line.
    bool marker = false;

    bool engineRunning(int engine) const override { return running[engine - 1]; }
    bool retryMarkerShown(int engine) const override { return engine == 1 && marker; }
    void showRetryMarker() override
    {
        marker = true;
        done(QStringLiteral("showRetryMarker"));
    }
    int accountType() const override { return type; }
    qint32 numberOfFilesInSync() override { return inSync; }
    QDateTime now() const override { return clock; }
    // An earlier operation's start, until a run stamps its own.
    QString startTime = QStringLiteral("01/02/2020 03:04:05 AM");
    QString operationStartTime() const override { return startTime; }
    // A run stamps its own start: the text an earlier operation left is not sent.
    void markOperationStart() override { startTime = QStringLiteral("12/15/2026 09:59:30 AM"); }
    void later(std::chrono::milliseconds pause, std::function<void()> then) override
    {
        pending.emplace_back(pause, std::move(then));
    }
    void trace(const QString &line) override { traces << line; }
    void daemonTrace(const QString &line) override { traces << line; }
    void done(const QString &action) override { calls << action; }

    // Runs what is due next; answers its pause.
    std::chrono::milliseconds runNext()
    {
        auto [pause, then] = std::move(pending.front());
        pending.erase(pending.begin());
        then();
        return pause;
    }
    int count(const QString &action) const { return int(calls.count(action)); }
};

} // namespace drivertest
