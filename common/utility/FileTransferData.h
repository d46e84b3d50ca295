#pragma once

#include "common/utility/DataHandler.h"

#include <QString>

// One transfer-progress line of the transfer engine. Every field is named by the key that fills
// it; keys match exactly, case included. The first ten fields are also the ten columns of the
// bracketed progress line. The windowed application's copy takes only the first fifteen keys.
class FileTransferData : public DataHandler {
public:
    void ClearData() override;
    void Data(QStringView value, QStringView key) override;

    // "mModTime ... mFolderID ..." with the local-destination fields, for traces.
    QString description() const;

    QString offset() const { return mOffset; }
    void setOffset(const QString &value) { mOffset = value; }
    QString size() const { return mSize; }
    void setSize(const QString &value) { mSize = value; }
    QString tottrf_sz() const { return mTottrfSz; }
    void setTottrf_sz(const QString &value) { mTottrfSz = value; }
    QString tot_sz() const { return mTotSz; }
    void setTot_sz(const QString &value) { mTotSz = value; }
    QString cum_size() const { return mCumSize; }
    void setCum_size(const QString &value) { mCumSize = value; }
    QString per() const { return mPer; }
    void setPer(const QString &value) { mPer = value; }
    QString rate_trf() const { return mRateTrf; }
    void setRate_trf(const QString &value) { mRateTrf = value; }
    QString remain_time() const { return mRemainTime; }
    void setRemain_time(const QString &value) { mRemainTime = value; }
    QString trf_type() const { return mTrfType; }
    void setTrf_type(const QString &value) { mTrfType = value; }
    QString fname() const { return mFname; }
    void setFname(const QString &value) { mFname = value; }
    QString file_ver() const { return mFileVer; }
    void setFile_ver(const QString &value) { mFileVer = value; }
    QString mpc() const { return mMpc; }
    void setMpc(const QString &value) { mMpc = value; }
    QString enc_name() const { return mEncName; }
    void setEnc_name(const QString &value) { mEncName = value; }
    QString folder_id() const { return mFolderId; }
    void setFolder_id(const QString &value) { mFolderId = value; }
    QString mod_time() const { return mModTime; }
    void setMod_time(const QString &value) { mModTime = value; }
    QString chk() const { return mChk; }
    void setChk(const QString &value) { mChk = value; }
    QString checksum_changed() const { return mChecksumChanged; }
    void setChecksum_changed(const QString &value) { mChecksumChanged = value; }
    QString initial_checksum() const { return mInitialChecksum; }
    void setInitial_checksum(const QString &value) { mInitialChecksum = value; }
    QString version() const { return mVersion; }
    void setVersion(const QString &value) { mVersion = value; }
    QString complete_seekid() const { return mCompleteSeekid; }
    void setComplete_seekid(const QString &value) { mCompleteSeekid = value; }

private:
    QString mOffset;
    QString mSize;
    QString mTottrfSz;
    QString mTotSz;
    QString mCumSize;
    QString mPer;
    QString mRateTrf;
    QString mRemainTime;
    QString mTrfType;
    QString mFname;
    QString mFileVer;
    QString mMpc;
    QString mEncName;
    QString mFolderId;
    QString mModTime;
    QString mChk;
    QString mChecksumChanged;
    QString mInitialChecksum;
    QString mVersion;
    QString mCompleteSeekid;
};
