#pragma once

#include "engine/foundation/WifdUredodUnarchiverOperation.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The zip route of a Wi-Fi device's small files, shared by both transfer paths: staged files are
// packed into batches of 1,000 ("zipFile_<n>.zip" in the staging folder, members named below the
// staging folder's parent), each batch recorded ("wifiOutput_<n>": staged path -> output line),
// copied onto the device's volume and unzipped there, one operation after another, so batch n is
// unzipped after batch n-1. A batch that unzipped commits the listing journals of that batch only;
// a batch whose copy or unzip failed hands its record back. A stop ends every queued unzip
// before its next member.
class WifdUredodZipBatches : private WifdUredodUnarchiverDelegate {
public:
    // A batch is closed at this many files.
    static constexpr qsizetype kBatchFiles = 1000;

    struct Places {
        // Where the batch records "wifiOutput_<n>" lie.
        QString recordFolder;
        // The device folder holding the copied batches "zipFile_<n>.zip".
        QString deviceFolder;
        // The folder of the staged files and batches.
        QString stagingFolder;
        // Where the device copies are unzipped (the destination's parent folder).
        QString unzipFolder{};
        // The destination's listing folder with the batches' journals; none commits nothing.
        QString listingFolder{};
        // The staged files are read with this user's rights (the engine wrote them as that user).
        QString profile{};
    };
    struct Hooks {
        // The job was cancelled: nothing more is copied, unzipped or committed.
        std::function<bool()> cancelled;
        // A file came out of its batch on the device: its staged path and output line.
        std::function<void(const QString &stagedPath, const QString &line)> fileOnDevice;
        // A batch's copy or unzip failed: its record (staged path -> output line).
        std::function<void(const QVariantMap &record)> batchFailed;
        // A batch could not be packed (its files fail with the batch's copy).
        std::function<void(qint64 index, const QString &error)> packFailed;
        // Batch n is about to close and leave for the device: what it commits must be written now.
        std::function<void(qint64 index)> batchClosing;
    };

    WifdUredodZipBatches(Places places, Hooks hooks);
    ~WifdUredodZipBatches() override;

    // Adds a staged file (and its "_.chk" companion) to the open batch; a full batch, or any batch
    // when `complete`, is closed, recorded and copied onto the device, where it is unzipped.
    void archiveFile(const QString &stagedPath, const QString &outputLine, bool complete);
    // Tests close batches sooner.
    void setBatchFiles(qsizetype files) { mBatchFiles = files; }
    // The number of the batch the next file joins (the archiving thread's).
    qint64 openBatchIndex() const { return mBatchIndex; }

    void queue(std::shared_ptr<WifdUredodUnarchiverOperation> operation);
    qsizetype queuedOperations() const;
    // Waits until no operation is queued or running; false when the time ran out.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // Every queued and running unzip stops before its next member and fails its batch.
    void stopUnarchiving();
    bool stopped() const { return mStopAll; }

    // Batch n failed: its record is handed back and the batch removed.
    void batchFailed(qint64 index);
    // A batch was closed and recorded; its record and device copy go at its end.
    void batchRecorded() { ++mBatchesOutstanding; }
    void removeBatch(qint64 index);
    // Removes a file of the staging folder or the device with the profile user's rights.
    void removeAsUser(const QString &path) const;
    // Batches recorded and not yet removed.
    qint64 outstandingBatches() const { return mBatchesOutstanding; }
    // Batch n is on the device: its listing journals are committed; journals still in progress
    // are remembered.
    void commitBatchJournals(qint64 index, const QString &listingFolder);
    QStringList inProgressJournals() const;

    QString recordPath(qint64 index) const;
    QString zipPath(qint64 index) const;

    // The journals of batch `index` (every batch for an empty index) below `folder` lose their
    // last name extension: the name holds "wifi_<index>" with no further digit, so batch 1 never
    // takes the journals of batches 10-19. Answers the journals still in progress (names holding
    // "progress"), which stay as they are. The renames run with the profile user's rights where a
    // user could change the way (a drive's listing folder).
    static QStringList commitJournals(const QString &folder, const QString &index,
                                      const QString &profile = {});

private:
    void closeBatch();
    void startCopy(qint64 index);
    static qint64 indexOfZip(const QString &path);
    bool cancelled() const { return mHooks.cancelled && mHooks.cancelled(); }
    void didFinishTransferForFile(const QString &location) override;
    void didFailToTransferForFile(const QString &location, const QString &error) override;
    void didStartUnarchivingOfZipFileIndex(qint64 index) override;
    void didFinishUnArchiverForFiles(const QString &index) override;
    void didFailToUnArchiverForFiles(const QString &index) override;
    void didExtractMember(const QString &member) override;
    void run();

    Places mPlaces;
    Hooks mHooks;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mIdle;
    std::deque<std::shared_ptr<WifdUredodUnarchiverOperation>> mQueue;
    std::shared_ptr<WifdUredodUnarchiverOperation> mRunning;
    std::atomic<bool> mStopAll{false};
    std::atomic<qint64> mBatchesOutstanding{0};
    bool mQuit = false;
    QStringList mInProgressJournals;
    // The open batch: staged path -> output line, and the batch's number.
    QVariantMap mBatch;
    qint64 mBatchIndex = 0;
    qsizetype mBatchFiles = kBatchFiles;
    QVariantMap mUnzippingRecord;
    std::thread mWorker;
};
