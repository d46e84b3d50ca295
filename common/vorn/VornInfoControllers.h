#pragma once

#include "common/vorn/VornOperation.h"

#include <QVariantList>
#include <QVariantMap>

#include <thread>

class VornGetInfoController;
class VornFolderSizeController;
class VornVersionHistoryController;

// The answers of a folder-size request, through the engine or a device's listing database
// (the properties request answers its device form here too).
class VornFolderSizeDelegate {
public:
    virtual ~VornFolderSizeDelegate() = default;
    // The dedup device of the view (the engine form of a dedup account lists it).
    virtual QString restoreDeviceId() const { return QString(); }
    virtual void FolderSizeCalculationDidFinishSuccessfully(QObject &operation, const QVariantMap &output) = 0;
    virtual void FolderSizeCalculationDidFailWithError(const QString &message, QObject &operation) = 0;
};

class VornGetInfoDelegate : public VornFolderSizeDelegate {
public:
    // Any of "CreationTime", "ModificationTime", "AccessTime", "FileSize", "FileCount".
    virtual void didFetchProperties(const QVariantMap &properties, const QString &path) = 0;
    virtual void unableToFetchPropertiesforFile(const QString &path, const QString &error) = 0;
};

// The properties of one stored item, through the engine or from a device's listing database.
class VornGetInfoController : public VornOperation {
public:
    explicit VornGetInfoController(QObject *parent = nullptr);
    ~VornGetInfoController() override;

    void setDelegate(VornGetInfoDelegate *delegate) { mDelegateObj = delegate; }
    void setDeviceId(const QString &id) { mDeviceId = id; }
    QString deviceId() const { return mDeviceId; }
    void setLocalNickName(const QString &name) { mLocalNickName = name; }
    QString localNickName() const { return mLocalNickName; }
    QString mPathForItem() const { return mPath; }

    void getInfoForPath(const QString &path);
    void getLocalInfoForPath(const QString &path, bool isFolder);

    // The properties record of the engine's lines: the first field each line holds.
    static QVariantMap propertiesFromLines(const QStringList &lines);

private:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

    VornGetInfoDelegate *mDelegateObj = nullptr;
    QString mPath;
    QString mDeviceId;
    QString mLocalNickName;
    std::thread mQueryThread;
};

// The size and file count of a stored folder. The engine form never fails: its failures come as
// the size codes -1 (other) to -5 (see sizeCode).
class VornFolderSizeController : public VornOperation {
public:
    explicit VornFolderSizeController(QObject *parent = nullptr);
    ~VornFolderSizeController() override;

    void setDelegate(VornFolderSizeDelegate *delegate) { mDelegateObj = delegate; }
    void setFilePath(const QString &path)
    {
        if (!path.isNull())
            mFilePath = path;
    }
    QString filePath() const { return mFilePath; }
    void setFolderSizeArgumentIndex(qint64 index) { mFolderSizeArgumentIndex = index; }
    void setIsSnapShot(bool value) { mIsSnapShot = value; }
    void setEndDateForSnapShot(const QString &date) { mEndDateForSnapShot = date; }
    void setDeviceId(const QString &id) { mDeviceId = id; }
    QString deviceId() const { return mDeviceId; }
    void setIsCalledFromRemoteViewController(bool value) { mFromRestoreView = value; }

    void startFolderSizeCalculation();
    void startLocalFolderSizeCalculation();
    // "server_root" of the device information file, or null.
    static QString getNickName();
    // The argument file of this request.
    QString argumentFilePath() const;

    // The size code of a failed run: -2 maintenance, -3 cancelled account, -4 device gone or
    // invalid, -5 encryption verification (named by the output), -1 anything else.
    static QString sizeCode(const QString &errorText, const QString &outText);
    // The answer of a run: {"fileSize", "FileCount"} up to the first missing value.
    static QVariantMap answerFor(const QString &outText, const QString &errorText);

private:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

    VornFolderSizeDelegate *mDelegateObj = nullptr;
    QString mFilePath;
    qint64 mFolderSizeArgumentIndex = 0;
    bool mIsSnapShot = false;
    QString mEndDateForSnapShot;
    QString mDeviceId;
    bool mFromRestoreView = false;
    QString mArgumentFile;
    std::thread mQueryThread;
};

class VornVersionHistoryDelegate {
public:
    virtual ~VornVersionHistoryDelegate() = default;
    // One node per version: "FilePath", "FileSize" (display text), "SizeInBytes", "ModificationDate"
    // ("MM/dd/yyyy HH:mm:ss"), "Version", and "MpcName" for a local device.
    virtual void VornVersionHistoryDidFinishSuccessfully(VornVersionHistoryController &operation,
                                                        const QVariantList &versions) = 0;
    virtual void VornVersionHistoryDidFailWithError(const QString &error,
                                                    VornVersionHistoryController &operation) = 0;
};

// The stored versions of one file: of a dedup device, a standard account, either's trash, or a
// local backup device.
class VornVersionHistoryController : public VornOperation {
public:
    explicit VornVersionHistoryController(QObject *parent = nullptr);

    void setDelegate(VornVersionHistoryDelegate *delegate) { mDelegateObj = delegate; }
    void setFilePath(const QString &path)
    {
        if (!path.isNull())
            mFilePath = path;
    }
    QString mFilePathValue() const { return mFilePath; }
    void setMpcName(const QString &name) { mMpcName = name; }
    void setDestination(const QString &folder)
    {
        if (!folder.isNull())
            mDestinationFolder = folder;
    }
    void setMIsLocalDiskOperation(bool value) { mIsLocalDiskOperation = value; }
    void setDeviceId(const QString &id) { mDeviceId = id; }
    void setIsDedupTrash(bool value) { mIsDedupTrash = value; }
    void setIsVornTrash(bool value) { mIsVornTrash = value; }

    void StartVersionHistory();

    // The version nodes of the engine's lines (lines that do not parse are skipped).
    static QVariantList versionsFromLines(const QStringList &lines, const QString &filePath,
                                          const QString &mpcName, bool local);

private:
    void engineRunFinished(const QString &outText, const QString &errorText) override;

    VornVersionHistoryDelegate *mDelegateObj = nullptr;
    QString mFilePath;
    QString mMpcName;
    QString mDestinationFolder;
    QString mDeviceId;
    bool mIsLocalDiskOperation = false;
    bool mIsDedupTrash = false;
    bool mIsVornTrash = false;
};
