#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class QuarvelWifiDeviceUpload;
class SerialQueue;

// The small-file path of a backup to the maker's own Wi-Fi storage device: each file the engine
// finished staging ({staging}/{folder_id}/{enc_name}) is put on the device by WebDAV, one at a time
// on the serial queue "wifiLessThan3MBConnectionQueue", its checksum companion ("_.chk") first.
// A file counts as on the device only on a 2xx answer; any other answer or none fails it with
// "[Error Info] error in transfer to device : <reason>". Each staged file is sent once per job.
class LegacyWifiSmallFiles {
public:
    static constexpr qint64 kLargestSmallFile = 3145727; // bytes; 3 MiB and more take the normal lists

    struct Settings {
        QString user;
        QString profile;        // the staged files are read with this user's rights
        QString stagingFolder;  // "<support>/TempWifdUredodLocation/<destination's last folder>"
        bool restore = false;
    };
    struct Hooks {
        // A file is on the device: its file-detail dictionary and the engine's line for it.
        std::function<void(const QVariantMap &details, const QString &line)> transferred;
        // A file failed: the message and the file's name.
        std::function<void(const QString &message, const QString &file)> failed;
        std::function<void(const QString &line)> trace;
    };

    LegacyWifiSmallFiles(Settings settings, Hooks hooks);
    ~LegacyWifiSmallFiles(); // waits for the transfer under way; queued ones end at once

    // One engine output line of the small-file phase; a line that does not name a finished file
    // is dropped.
    void writeFileDetailsInfileWithOutPutString(const QString &line);
    // The same for a finished file's progress record ("folderID", "encFilename", "filename").
    void transferFinishedFile(const QVariantMap &details, const QString &line = QString());
    // Transfers queued and not yet ended ("didFinishUnarchiver").
    int outstanding() const { return mOutstanding; }
    // Queued transfers end without transferring.
    void stop() { mStopped = true; }
    // Runs after every transfer queued before it.
    void whenIdle(std::function<void()> then);

    int succeeded() const { return mSucceeded; }
    int failedCount() const { return mFailed; }

    // The file-detail dictionary of a parsed engine line, or an empty map when the line names no
    // finished file.
    static QVariantMap fileDetails(const QString &line, bool restore);

private:
    void transfer(const QString &staged, const QVariantMap &details, const QString &line);
    void trace(const QString &line) const;

    Settings mSettings;
    Hooks mHooks;
    std::unique_ptr<QuarvelWifiDeviceUpload> mUpload; // used on the queue only
    std::unique_ptr<SerialQueue> mQueue;
    std::atomic<int> mOutstanding{0};
    std::atomic<int> mSucceeded{0};
    std::atomic<int> mFailed{0};
    std::atomic<bool> mStopped{false};
    QStringList mSent; // staged paths taken, so none is sent twice (the caller's thread only)
};

// The listing database's journals of the small-file batches: a finished batch's journals lose
// their last name extension; those still in progress are only listed.
namespace LegacyWifiJournals {
// Journals of batch `index` (all batches for an empty index) below `folder`: the name holds
// "wifi_<index>" with no further digit, so batch 1 never takes the journals of batches 10-19.
// Returns the journals still in progress (names holding "progress").
QStringList renameFinished(const QString &folder, const QString &index);
} // namespace LegacyWifiJournals
