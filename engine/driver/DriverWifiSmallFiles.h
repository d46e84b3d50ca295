#pragma once

#include "driver/DriverState.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class WifdUredodUnarchiverOperation;

// The driver's Wi-Fi device small-file path: the zip batches' copy and unzip operations run one
// after another on a queue of the job; a stop ends every queued unzip before its next member.
// Failed WebDAV uploads and failed batches take their files back from the success count; a batch
// whose unzip finished commits the listing journals of that batch only; once no batch is left
// the job is cleaned up.
class DriverWifiSmallFiles {
public:
    struct Places {
        // Where the batch records "wifiOutput_<n>" lie.
        QString recordFolder;
        // The device folder holding the copied batches "zipFile_<n>.zip".
        QString deviceFolder;
        // The folder of the staged batches; its parent goes at the end.
        QString stagingFolder;
    };
    struct Hooks {
        std::function<void()> stopFinishCheck;
        std::function<void()> cleanUpSection;
    };

    DriverWifiSmallFiles(DriverState &state, Places places, Hooks hooks);
    ~DriverWifiSmallFiles();

    // "[Full Backup]"... from the engine's transfer type; restores name their own modes.
    static QString modeOf(const QString &transferType, bool restore);

    void queue(std::shared_ptr<WifdUredodUnarchiverOperation> operation);
    qsizetype queuedOperations() const;
    // The one entry reached outside the driver: every cancel of a backup or restore.
    void stopUnarchivingForWifdUredod();
    bool stopped() const { return mStopAll; }

    // A WebDAV upload of the line's file failed.
    void webDavUploadFailed(const QString &outputLine);
    // Batch n failed: its files are taken back and the batch removed.
    void batchFailed(qint64 index);
    // Batch n is on the device: its listing journals are committed ("…wifi_<n>….zpt.tmp" loses
    // its last extension); journals still in progress are remembered.
    void commitBatchJournals(qint64 index, const QString &listingFolder);
    // A batch was closed and recorded; its record and device copy go at its end.
    void batchRecorded();
    void removeBatch(qint64 index);
    // The 3-s check: true when the path is over and the job was cleaned up.
    bool checkForOperationFinish();

    QStringList inProgressJournals() const;
    QString recordPath(qint64 index) const;

private:
    // Takes the line's file back from the success count; answers its name, empty when the line
    // names no file.
    QString takeBackLine(const QString &line);
    void run();

    DriverState &mState;
    Places mPlaces;
    Hooks mHooks;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::shared_ptr<WifdUredodUnarchiverOperation>> mQueue;
    std::shared_ptr<WifdUredodUnarchiverOperation> mRunning;
    std::atomic<bool> mStopAll{false};
    std::atomic<qint64> mBatchesOutstanding{0};
    bool mQuit = false;
    QStringList mInProgressJournals;
    std::thread mWorker;
};
