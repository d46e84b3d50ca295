#pragma once

#include "driver/DriverState.h"
#include "foundation/WifdUredodUnarchiverOperation.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The driver's Wi-Fi device small-file path: the zip batches' copy and unzip operations run one
// after another on a queue of the job; a stop ends every queued unzip before its next member.
// Failed WebDAV uploads and failed batches take their files back from the success count; a batch
// whose unzip finished commits the listing journals of that batch only; once no batch is left
// the job is cleaned up.
class QuarvelWifiDeviceUpload;
class SerialQueue;

class DriverWifiSmallFiles : private WifdUredodUnarchiverDelegate {
public:
    // A batch is closed at this many files.
    static constexpr qsizetype kBatchFiles = 1000;

    struct Places {
        // Where the batch records "wifiOutput_<n>" lie.
        QString recordFolder;
        // The device folder holding the copied batches "zipFile_<n>.zip".
        QString deviceFolder;
        // The folder of the staged batches; its parent goes at the end.
        QString stagingFolder;
        // Where the device copies are unzipped (the destination's parent folder).
        QString unzipFolder;
        // The destination's listing folder with the batches' journals.
        QString listingFolder;
    };
    struct Hooks {
        std::function<void()> stopFinishCheck;
        std::function<void()> cleanUpSection;
        // The output line of a file that reached the device.
        std::function<void(const QString &line)> fileOnDevice;
    };

    DriverWifiSmallFiles(DriverState &state, Places places, Hooks hooks);
    ~DriverWifiSmallFiles();

    // "[Full Backup]"... from the engine's transfer type; restores name their own modes.
    static QString modeOf(const QString &transferType, bool restore);

    void queue(std::shared_ptr<WifdUredodUnarchiverOperation> operation);
    qsizetype queuedOperations() const;
    // Waits until no operation is queued or running; false when the time ran out.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // The one entry reached outside the driver: every cancel of a backup or restore.
    void stopUnarchivingForWifdUredod();
    bool stopped() const { return mStopAll; }

    // Adds a staged file (and its "_.chk" companion) to the open batch; a full batch, or any batch
    // when `complete`, is closed, recorded and copied onto the device, where it is unzipped.
    void archiveFile(const QString &stagedPath, const QString &outputLine, bool complete);
    QString zipPath(qint64 index) const;
    // Tests close batches sooner.
    void setBatchFiles(qsizetype files) { mBatchFiles = files; }

    // The device speaks WebDAV: `user` names the account in the device's address, `profile` the
    // user whose rights read the staged files.
    void setWebDavDevice(const QString &user, const QString &profile);
    // Puts a staged file on the device by WebDAV (the shared device upload: missing folders made,
    // a file counts only on a 2xx answer), one at a time on the transfer queue. A file of an output
    // line has its "_.chk" companion sent behind it; a failed upload of a line's file takes it
    // back. Nothing is sent once the path was stopped.
    void transferFileToWifiDisk(const QString &stagedPath, const QString &outputLine);
    // WebDAV transfers queued or running.
    qint64 outstandingTransfers() const { return mOutstandingTransfers; }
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
    // The 3-s check: true when the path is over (no batch and no WebDAV transfer left) and the
    // job was cleaned up.
    bool checkForOperationFinish();

    QStringList inProgressJournals() const;
    QString recordPath(qint64 index) const;

private:
    void closeBatch();
    void startCopy(qint64 index);
    static qint64 indexOfZip(const QString &path);
    bool cancelled() const;
    void didFinishTransferForFile(const QString &location) override;
    void didFailToTransferForFile(const QString &location, const QString &error) override;
    void didStartUnarchivingOfZipFileIndex(qint64 index) override;
    void didFinishUnArchiverForFiles(const QString &index) override;
    void didFailToUnArchiverForFiles(const QString &index) override;
    void didCompleteArchivingOfFile(const QString &file) override;

    // Takes the line's file back from the success count; answers its name, empty when the line
    // names no file.
    QString takeBackLine(const QString &line);
    void run();

    DriverState &mState;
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
    std::unique_ptr<QuarvelWifiDeviceUpload> mUpload;
    std::atomic<qint64> mOutstandingTransfers{0};
    // Last: its blocks use the members above and end before they go.
    std::unique_ptr<SerialQueue> mTransfers;
};
