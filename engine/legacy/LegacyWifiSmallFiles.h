#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QHash>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QuarvelWifiDeviceUpload;
class SerialQueue;
class WifdUredodZipBatches;

// The small-file path of a backup to a Wi-Fi storage device. To the maker's own device each file
// the engine finished staging ({staging}/{folder_id}/{enc_name}) is put by WebDAV, one at a time
// on the serial queue "wifiLessThan3MBConnectionQueue", its checksum companion ("_.chk") first;
// a file counts as on the device only on a 2xx answer; any other answer or none fails it with
// "[Error Info] error in transfer to device : <file>" (the reason goes to the trace). To any
// other device the staged files go in zip batches of 1,000 copied onto its mounted folder and unzipped there
// in order; a file counts as it comes out of its batch, a batch whose copy or unzip failed fails all its
// files, and an unzipped batch commits its listing journals. Each staged file is sent once per job. The other
// way, files of the account's folder on the device are fetched one at a time on the same queue into the
// restore staging folder, written with the profile user's rights, and handed to the restore list; a name that
// is no plain path below the account's folder, an error or an empty answer skips the file.
class LegacyWifiSmallFiles {
public:
    static constexpr qint64 kLargestSmallFile = 3145727; // bytes; 3 MiB and more take the normal lists

    struct Settings {
        QString user;
        QString profile;        // the staged files are read with this user's rights
        QString stagingFolder;  // "<support>/TempWifdUredodLocation/<destination's last folder>"
        bool restore = false;
        // The maker's own device takes files by WebDAV; any other goes by zip batches.
        bool webDav = true;
        // Zip batches: the device's mounted destination folder (its last folder is the staging
        // folder's name), the folder of the batch records and the listing journals' folder (none
        // commits nothing).
        QString destination;
        QString recordFolder;
        QString listingFolder;
        // Restores: where fetched files wait for the restore list
        // ("<support>/TempWifiRestoreLocation/<destination's last folder>").
        QString restoreStagingFolder;
    };
    struct Hooks {
        // A file is on the device: its file-detail dictionary and the engine's line for it.
        std::function<void(const QVariantMap &details, const QString &line)> transferred;
        // A file failed: the message and the file's name.
        std::function<void(const QString &message, const QString &file)> failed;
        std::function<void(const QString &line)> trace;
        // Restores: fetched files (names below the account's folder, staged) for the restore list.
        std::function<void(const QStringList &names)> restoreSetReady;
        // Whether the restore-set search still runs: fetched files then wait for a full list.
        std::function<bool()> restoreSearchRunning;
    };

    LegacyWifiSmallFiles(Settings settings, Hooks hooks);
    ~LegacyWifiSmallFiles(); // waits for the transfer under way; queued ones end at once

    // One record of the engine's output in the small-file phase, as its output parser read it
    // ("fileTransferedStatus", "folderID", "encFilename", "filename"); a record that does not name a
    // finished file ("Done") is dropped.
    void writeFileDetailsInfileWithOutPutString(const QVariantMap &details, const QString &line = QString());
    // Transfers and zip batches not yet ended ("didFinishUnarchiver").
    int outstanding() const;
    // Queued transfers end without transferring; unzips stop before their next member.
    void stop();
    // Closes the last zip batch and runs `then` (on a thread of the path) after every transfer
    // and batch before it ended.
    void whenIdle(std::function<void()> then);

    // Restores: queues the fetch of a file below the account's folder on the device (a checksum
    // companion "<name>_.chk" beside it on the destination comes first); it keeps the date of the
    // file on the destination.
    void copyFileToLocalDiskFromLocalDeviceWithName(const QString &name);
    // Hands the fetched files waiting so far to the restore list.
    void startLocalWifiRestoreForLessThan3mbFiles();
    // The engine lines recorded for zip batch `index`, for per-file progress.
    QStringList displayOutputForFilesWithZipIndex(const QString &index) const;
    // The device's default sign-in takes any name: always true.
    static bool wifiDefaultAuthentication(const QString &user, const QString &password);
    // A POST without body to a URL of the device (the setting "WifiDriveFixedAddress"); its
    // answer, or nothing for any other address.
    static QByteArray callWifiService(const QString &url);

    // Listing journals the unzipped batches found still being written.
    QStringList inProgressJournals() const;

    int succeeded() const { return mSucceeded; }
    int failedCount() const { return mFailed; }

private:
    friend class LegacyWifiSmallFilesTestAccess;
    void transfer(const QString &staged, const QVariantMap &details, const QString &line);
    void trace(const QString &line) const;
    void fileOnDevice(const QString &staged);
    void batchFailed(const QVariantMap &record);
    // Counts a file that did not reach the device and tells the job, naming the file.
    void fileFailed(const QString &file);
    // Fetches one file into the restore staging folder; false with the reason when skipped.
    bool fetchFromDevice(const QString &name, QString *error);

    Settings mSettings;
    Hooks mHooks;
    std::unique_ptr<QuarvelWifiDeviceUpload> mUpload; // used on the queue only
    std::unique_ptr<SerialQueue> mQueue;
    std::atomic<int> mOutstanding{0};
    std::atomic<int> mSucceeded{0};
    std::atomic<int> mFailed{0};
    std::atomic<bool> mStopped{false};
    QStringList mSent; // staged paths taken, so none is sent twice (the caller's thread only)
    // The zip route: each batched file's details until its batch ended.
    std::unique_ptr<WifdUredodZipBatches> mZip;
    std::mutex mZipLock;
    QHash<QString, QVariantMap> mZipDetails;
    // Restores: fetched names waiting for the restore list.
    std::mutex mRestoreLock;
    QStringList mRestoreWaiting;
};

