#pragma once

#include "engine/driver/DriverState.h"
#include "engine/foundation/WifdUredodZipBatches.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The driver's Wi-Fi device small-file path: the zip batches (shared with the older path) and the
// WebDAV uploads. A file counts as done once it is on the device; a file of a failed WebDAV upload
// or of a failed batch that never got there is named in the run's errors, which count it failed.
// Once no batch and no upload is left the job is cleaned up.
class QuarvelWifiDeviceUpload;
class SerialQueue;

class DriverWifiSmallFiles {
public:
    // A batch is closed at this many files.
    static constexpr qsizetype kBatchFiles = WifdUredodZipBatches::kBatchFiles;

    // The staging folder's parent goes at the end.
    using Places = WifdUredodZipBatches::Places;
    struct Hooks {
        std::function<void()> stopFinishCheck;
        std::function<void()> cleanUpSection;
        // The output line of a file that reached the device.
        std::function<void(const QString &line)> fileOnDevice{};
        // Batch n closes: the listing records of its files are written before it leaves.
        std::function<void(qint64 index)> batchClosing{};
    };

    // Places without a profile take the profile of the driver's running operation.
    DriverWifiSmallFiles(DriverState &state, Places places, Hooks hooks);
    ~DriverWifiSmallFiles();

    // "[Full Backup]"... from the engine's transfer type; restores name their own modes.
    static QString modeOf(const QString &transferType, bool restore);

    qsizetype queuedOperations() const;
    // The one entry reached outside the driver: every cancel of a backup or restore.
    void stopUnarchivingForWifdUredod();

    // Adds a staged file (and its "_.chk" companion) to the open batch; a full batch, or any batch
    // when `complete`, is closed, recorded and copied onto the device, where it is unzipped.
    void archiveFile(const QString &stagedPath, const QString &outputLine, bool complete);
    // The batch the next archived file joins (the archiving thread's).
    qint64 openBatchIndex() const { return mBatches->openBatchIndex(); }

    // The device speaks WebDAV: `user` names the account in the device's address, `profile` the
    // user whose rights read the staged files.
    void setWebDavDevice(const QString &user, const QString &profile);
    // Puts a staged file on the device by WebDAV (the shared device upload: missing folders made,
    // a file counts only on a 2xx answer), one at a time on the transfer queue. A file of an output
    // line has its "_.chk" companion sent behind it; a file the device refused is named in the
    // run's errors. Nothing is sent once the path was stopped.
    void transferFileToWifiDisk(const QString &stagedPath, const QString &outputLine);
    // WebDAV transfers queued or running.
    qint64 outstandingTransfers() const { return mOutstandingTransfers; }
    // A WebDAV upload of the line's file failed: it is named in the run's errors.
    void webDavUploadFailed(const QString &outputLine);
    // The 3-s check: true when the path is over (no batch and no WebDAV transfer left) and the
    // job was cleaned up.
    bool checkForOperationFinish();

    QStringList inProgressJournals() const;
    // The destination drive's listing folder (empty: no journals are committed).
    QString listingFolder() const { return mPlaces.listingFolder; }

private:
    friend class DriverWifiSmallFilesTestAccess;
    bool cancelled() const;
    // The line's file is on the device: it counts as done.
    void reachedDevice(const QString &line);
    // The line's file never reached the device: named in the run's errors, which count it failed.
    void failLine(const QString &line);

    DriverState &mState;
    Places mPlaces;
    Hooks mHooks;
    std::unique_ptr<WifdUredodZipBatches> mBatches;
    std::unique_ptr<QuarvelWifiDeviceUpload> mUpload;
    std::atomic<qint64> mOutstandingTransfers{0};
    std::mutex mReachedLock;
    QSet<QString> mReached;
    // Last: its blocks use the members above and end before they go.
    std::unique_ptr<SerialQueue> mTransfers;
};
