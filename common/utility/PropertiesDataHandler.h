#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// Properties of one file or folder in the account.
class PropertiesDataHandler : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString createTime() const { return mCreateTime; }
    void setCreateTime(const QString &value) { mCreateTime = value; }
    QString modificationTime() const { return mModificationTime; }
    void setModificationTime(const QString &value) { mModificationTime = value; }
    QString accessTime() const { return mAccessTime; }
    void setAccessTime(const QString &value) { mAccessTime = value; }
    QString fileSize() const { return mFileSize; }
    void setFileSize(const QString &value) { mFileSize = value; }
    QString filesCount() const { return mFilesCount; }
    void setFilesCount(const QString &value) { mFilesCount = value; }

private:
    QString mCreateTime;
    QString mModificationTime;
    QString mAccessTime;
    QString mFileSize;
    QString mFilesCount;
};
