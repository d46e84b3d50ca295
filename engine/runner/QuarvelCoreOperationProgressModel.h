#pragma once

#include <QString>

// The progress record of the file most recently reported by an engine. The output parser refills
// one record per line; a receiver that keeps it takes a copy().
class QuarvelCoreOperationProgressModel {
public:
    // A record with the same fields, except the quota size and the parsed flag, which start anew.
    QuarvelCoreOperationProgressModel copy() const;

    QString encFilename() const { return mEncFilename; }
    void setEncFilename(const QString &value) { mEncFilename = value; }
    QString mpcName() const { return mMpcName; }
    void setMpcName(const QString &value) { mMpcName = value; }
    QString folderID() const { return mFolderID; }
    void setFolderID(const QString &value) { mFolderID = value; }
    QString checkSum() const { return mCheckSum; }
    void setCheckSum(const QString &value) { mCheckSum = value; }
    QString fileTransferedStatus() const { return mFileTransferedStatus; }
    void setFileTransferedStatus(const QString &value) { mFileTransferedStatus = value; }
    QString filename() const { return mFilename; }
    void setFilename(const QString &value) { mFilename = value; }
    double filesize() const { return mFilesize; }
    void setFilesize(double value) { mFilesize = value; }
    QString tansferMode() const { return mTansferMode; }
    void setTansferMode(const QString &value) { mTansferMode = value; }
    QString fileVersionNumber() const { return mFileVersionNumber; }
    void setFileVersionNumber(const QString &value) { mFileVersionNumber = value; }
    QString transferSpeed() const { return mTransferSpeed; }
    void setTransferSpeed(const QString &value) { mTransferSpeed = value; }
    QString transferedFilePath() const { return mTransferedFilePath; }
    void setTransferedFilePath(const QString &value) { mTransferedFilePath = value; }
    QString fileSizeString() const { return mFileSizeString; }
    void setFileSizeString(const QString &value) { mFileSizeString = value; }
    QString percentageStr() const { return mPercentageStr; }
    void setPercentageStr(const QString &value) { mPercentageStr = value; }
    double totalBytesTransferred() const { return mTotalBytesTransferred; }
    void setTotalBytesTransferred(double value) { mTotalBytesTransferred = value; }
    double totalQuotaSize() const { return mTotalQuotaSize; }
    void setTotalQuotaSize(double value) { mTotalQuotaSize = value; }
    QString version() const { return mVersion; }
    void setVersion(const QString &value) { mVersion = value; }
    QString complete_seekid() const { return mCompleteSeekid; }
    void setComplete_seekid(const QString &value) { mCompleteSeekid = value; }
    QString soft_link() const { return mSoftLink; }
    void setSoft_link(const QString &value) { mSoftLink = value; }
    QString checksum_changed() const { return mChecksumChanged; }
    void setChecksum_changed(const QString &value) { mChecksumChanged = value; }
    QString initial_checksum() const { return mInitialChecksum; }
    void setInitial_checksum(const QString &value) { mInitialChecksum = value; }
    bool gotParseOutPut() const { return mGotParseOutPut; }
    void setGotParseOutPut(bool value) { mGotParseOutPut = value; }

private:
    QString mEncFilename;
    QString mMpcName;
    QString mFolderID;
    QString mCheckSum;
    QString mFileTransferedStatus;
    QString mFilename;
    double mFilesize = 0;
    QString mTansferMode;
    QString mFileVersionNumber;
    QString mTransferSpeed;
    QString mTransferedFilePath;
    QString mFileSizeString;
    QString mPercentageStr;
    double mTotalBytesTransferred = 0;
    double mTotalQuotaSize = 0;
    QString mVersion;
    QString mCompleteSeekid;
    QString mSoftLink;
    QString mChecksumChanged;
    QString mInitialChecksum;
    bool mGotParseOutPut = false;
};
