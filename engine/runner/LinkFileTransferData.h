#pragma once

#include "common/utility/FileTransferData.h"

// One line of a dedup link run: the transfer fields plus the link's own, each named by its key.
class LinkFileTransferData : public FileTransferData {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString checksum() const { return mChecksum; }
    void setChecksum(const QString &value) { mChecksum = value; }
    QString fileSeekID() const { return mFileSeekID; }
    void setFileSeekID(const QString &value) { mFileSeekID = value; }
    QString folderSeekID() const { return mFolderSeekID; }
    void setFolderSeekID(const QString &value) { mFolderSeekID = value; }
    QString fullPathSeekID() const { return mFullPathSeekID; }
    void setFullPathSeekID(const QString &value) { mFullPathSeekID = value; }
    QString mdt() const { return mMdt; }
    void setMdt(const QString &value) { mMdt = value; }
    QString status() const { return mStatus; }
    void setStatus(const QString &value) { mStatus = value; }
    QString fileSize() const { return mFileSize; }
    void setFileSize(const QString &value) { mFileSize = value; }

private:
    QString mChecksum;
    QString mFileSeekID;
    QString mFolderSeekID;
    QString mFullPathSeekID;
    QString mMdt;
    QString mStatus;
    QString mFileSize;
};
