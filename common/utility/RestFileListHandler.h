#pragma once

#include "utility/DataHandler.h"

#include <QString>

// One listing line with the REST-style keys ("resname", "restype", "size", "ver", "lmd",
// "thumb", "in_trash"). The message status and the error text collected while listing are kept
// by the record's user; parsing neither fills nor clears them.
class RestFileListHandler : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    QString fileName() const { return mFileName; }
    void setfileName(const QString &value) { mFileName = value; }
    QString fileType() const { return mFileType; }
    void setfileType(const QString &value) { mFileType = value; }
    QString fileSize() const { return mFileSize; }
    void setfileSize(const QString &value) { mFileSize = value; }
    QString fileVersion() const { return mFileVersion; }
    void setfileVersion(const QString &value) { mFileVersion = value; }
    QString modificationTime() const { return mModificationTime; }
    void setmodificationTime(const QString &value) { mModificationTime = value; }
    QString thumbnail() const { return mThumbnail; }
    void setThumb(const QString &value) { mThumbnail = value; }
    QString inTrash() const { return mInTrash; }
    void setInTrash(const QString &value) { mInTrash = value; }

    QString messageStatus() const { return mMessageStatus; }
    void setMessageStatus(const QString &value) { mMessageStatus = value; }
    QString errorDescription() const { return mErrorDescription; }
    void setErrorDescription(const QString &value) { mErrorDescription = value; }

private:
    QString mFileName;
    QString mFileType;
    QString mFileSize;
    QString mFileVersion;
    QString mModificationTime;
    QString mThumbnail;
    QString mInTrash;
    QString mMessageStatus;
    QString mErrorDescription;
};
