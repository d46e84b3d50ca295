#pragma once

#include "common/platform/Result.h"
#include "engine/operations/QuarvelWifiWebDavTransferManager.h"

#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class QuarvelWifiDeviceUpload;
class SerialQueue;

// The engine's Wi-Fi device transfer: each file an engine run of the small-file lists prepared in
// the temporary folder is put on the device with an HTTP PUT, one at a time on the serial queue
// "wifiLessThan3MBTransferQueue", its checksum file first when there is one. The device's address
// is the setting "QuarvelWifiWebdavURL", a format whose four "%@" take the account, the
// destination's last folder, the file's folder below the temporary folder and the file's name.
//
// A file counts as on the device only when the device answered 2xx; any other answer or no
// answer fails the file, which is reported to the backup as a failed file. Folders the device
// lacks are made first (MKCOL), since a WebDAV server refuses a PUT into a missing collection.
class QuarvelWifiWebDavTransfer : public QuarvelWifiWebDavTransferManager,
                                  public std::enable_shared_from_this<QuarvelWifiWebDavTransfer> {
public:
    QuarvelWifiWebDavTransfer();
    ~QuarvelWifiWebDavTransfer() override;

    // The engine's install of the factory.
    static void install();

    void setMainManager(MainManager *manager) override;
    void initialize() override;
    void stopTransferOperation() override;
    bool didCompleteTransfer() const override;
    bool shouldStopTransfer() const override { return mShouldStop; }
    void setShouldStopTransfer(bool stop) { mShouldStop = stop; }
    QString tempDestination() const override;

    void engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                          const QuarvelEngineDetails &details) override;
    void engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &details) override;
    void engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                             const QuarvelEngineDetails &details) override;

    quint64 consideredCount() const { return mConsidered; }
    quint64 succeededCount() const { return mSucceeded; }
    quint64 failedCount() const { return mFailed; }

private:
    void transferFileToWifiDiskforFileData(const QuarvelProgressMessage &progress,
                                           const QuarvelEngineDetails &details);
    // Sent before its file; a checksum the device did not take is only traced.
    void transferChksumFileToWifiDiskWithName(const QString &checksumFile);
    // A new device session before the first transfer and after every 500 successes: the folders
    // known to be on the device are asked for again, so a folder the device lost meanwhile is
    // made anew instead of failing every later file.
    void resetSessionAfter500Transfers();
    void updateSuccessInFileTranferForFileData(const QuarvelProgressMessage &progress,
                                               const QuarvelEngineDetails &details);
    // PUTs one file; the reason when the device did not take it.
    Result<bool> put(const QString &preparedFile);
    void completeTransferProcess();
    void completeWhenDone();
    void failFile(const QuarvelProgressMessage &progress, const QuarvelEngineDetails &details,
                  const QString &error);

    std::unique_ptr<SerialQueue> mQueue;
    mutable std::recursive_mutex mMainLock;
    MainManager *mMain = nullptr;
    QString mTempFolder;
    QString mUserName;
    QString mProfile;
    std::unique_ptr<QuarvelWifiDeviceUpload> mUpload; // the device session; used on the queue only
    std::atomic<quint64> mConsidered{0};
    std::atomic<quint64> mSucceeded{0};
    std::atomic<quint64> mFailed{0};
    std::atomic<bool> mShouldStop{false};
};
