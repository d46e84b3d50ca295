#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// One listing or search line of a file listing. The flavour names the keys that fill the fields:
// the storage engine's ("fname", "restype", "size", "file_ver", "mod_time", "thumb", "in_trash",
// "ref_id") or the REST style ("resname", "restype", "size", "ver", "lmd", "thumb", "in_trash").
// The message status and the error text collected while listing are kept by the record's user;
// parsing neither fills nor clears them.
class FileListHandler : public DataHandler {
public:
    enum class Flavour { Vorn, Rest };

    explicit FileListHandler(Flavour flavour) : mFlavour(flavour) {}

    Flavour flavour() const { return mFlavour; }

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
    QString refId() const { return mRefId; }
    void setRefId(const QString &value) { mRefId = value; }

    // The windowed application's names for the same fields, after the storage engine's keys.
    QString fname() const { return mFileName; }
    void setFname(const QString &value) { mFileName = value; }
    QString restype() const { return mFileType; }
    void setRestype(const QString &value) { mFileType = value; }
    QString size() const { return mFileSize; }
    void setSize(const QString &value) { mFileSize = value; }
    QString file_ver() const { return mFileVersion; }
    void setFile_ver(const QString &value) { mFileVersion = value; }
    QString mod_time() const { return mModificationTime; }
    void setMod_time(const QString &value) { mModificationTime = value; }
    QString thumb() const { return mThumbnail; }
    QString in_trash() const { return mInTrash; }
    void setIn_trash(const QString &value) { mInTrash = value; }
    QString ref_id() const { return mRefId; }
    void setRef_id(const QString &value) { mRefId = value; }

    QString messageStatus() const { return mMessageStatus; }
    void setMessageStatus(const QString &value) { mMessageStatus = value; }
    QString errorDescription() const { return mErrorDescription; }
    void setErrorDescription(const QString &value) { mErrorDescription = value; }

private:
    Flavour mFlavour;
    QString mFileName;
    QString mFileType;
    QString mFileSize;
    QString mFileVersion;
    QString mModificationTime;
    QString mThumbnail;
    QString mInTrash;
    QString mRefId;
    QString mMessageStatus;
    QString mErrorDescription;
};
