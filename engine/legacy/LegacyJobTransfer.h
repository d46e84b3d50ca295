#pragma once

#include "engine/legacy/LegacyDatabaseFeed.h"
#include "engine/legacy/LegacyTransferProgress.h"

#include <QList>
#include <QString>
#include <QStringList>

// What a job of the older per-job path asks of its transfer manager, whichever kind of account
// it serves: start on paths or restore groups, cancel, pause, throttle and the progress so far.
class LegacyJobTransfer {
public:
    // Restore paths that share the first line of their batches: the account folder they are
    // relative to (with its final "/"), or the marker for full account paths.
    struct RestoreGroup {
        QString header;
        QStringList paths;
    };

    virtual ~LegacyJobTransfer() = default;
    // Starts the job and returns at once; false, with the job failed through the delegate, when
    // it cannot start.
    virtual bool start(const QStringList &paths) = 0;
    virtual bool startRestore(const QList<RestoreGroup> &groups) = 0;
    virtual bool startFed(LegacyDatabaseFeed::Kind kind, LegacyDatabaseFeed::Hooks source) = 0;
    virtual void cancel() = 0;
    virtual void pause(bool paused) = 0;
    virtual void refreshThrottle() = 0;
    virtual bool isRunning() const = 0;
    virtual const LegacyTransferProgress &progress() const = 0;
    // Bytes of the files the job's lists name, as its planning or search found them: the
    // measure of the job's percentage and remaining time.
    virtual void addListedBytes(quint64 bytes) = 0;
    // The job's files are on a local drive or Wi-Fi device.
    virtual bool isLocal() const = 0;
};
