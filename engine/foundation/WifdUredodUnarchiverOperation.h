#pragma once

#include <QString>

#include <atomic>
#include <mutex>

// What a zip batch's copy or unzip tells its transfer manager.
class WifdUredodUnarchiverDelegate {
public:
    virtual ~WifdUredodUnarchiverDelegate() = default;
    virtual void didFinishTransferForFile(const QString &location) { (void)location; }
    virtual void didFailToTransferForFile(const QString &location, const QString &error)
    {
        (void)location;
        (void)error;
    }
    virtual void didStartUnarchivingOfZipFileIndex(qint64 index) { (void)index; }
    // The batch index as decimal text.
    virtual void didFinishUnArchiverForFiles(const QString &index) { (void)index; }
    virtual void didFailToUnArchiverForFiles(const QString &index) { (void)index; }
    // "/<folder>/<file>" of each extracted file.
    virtual void didCompleteArchivingOfFile(const QString &file) { (void)file; }
    // The same file by its whole member name (its path below the unzip location), which tells
    // apart files of deeper or like-named folders.
    virtual void didExtractMember(const QString &member) { (void)member; }
};

// One zip batch of a Wi-Fi device backup: copied onto the device's volume (isTransfer) or unzipped
// there. Unzipping refuses an archive with a member that is absolute or climbs with "..", and
// never writes through a symbolic link; copying never writes through one either.
class WifdUredodUnarchiverOperation {
public:
    WifdUredodUnarchiverOperation(const QString &zipFile, const QString &location);

    void setDelegate(WifdUredodUnarchiverDelegate *delegate) { mDelegate = delegate; }
    // The profile whose device this is: the copy and the unzip run with its user's rights wherever
    // a user could change the way (UserFileIdentity::runForPath); none keeps the engine's own.
    void setProfile(const QString &profile) { mProfile = profile; }
    void setIsTransfer(bool transfer) { mIsTransfer = transfer; }
    bool isTransfer() const { return mIsTransfer; }
    void setUnArchiverCount(qint64 index) { mUnArchiverCount = index; }
    qint64 unArchiverCount() const { return mUnArchiverCount; }
    QString zipFileName() const;
    QString location() const;

    // Copies or unzips, as the transfer flag says.
    void main();
    void performTranfer();
    // True when every member was extracted.
    bool performUnarchive();
    // Stops an unzip before its next member.
    void stopUnarchiving() { mStopUnarchiving = true; }
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled; }

private:
    void unarchivingCompleteForFile(const QString &path, const QString &into);

    mutable std::mutex mMutex;
    QString mZipFile;
    QString mLocation;
    QString mProfile;
    WifdUredodUnarchiverDelegate *mDelegate = nullptr;
    bool mIsTransfer = false;
    qint64 mUnArchiverCount = 0;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mStopUnarchiving{false};
};
