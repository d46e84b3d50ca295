#include "common/utility/FileTransferData.h"

#include "common/platform/MainBundle.h"

namespace {
struct Field {
    QStringView key;
    QString FileTransferData::*member;
};

// In key order; the windowed application's record ends after "mod_time".
constexpr qsizetype kWindowedFieldCount = 15;
} // namespace

void FileTransferData::ClearData()
{
    *this = FileTransferData();
}

void FileTransferData::Data(QStringView value, QStringView key)
{
    static const Field kFields[] = {
        {u"offset", &FileTransferData::mOffset},
        {u"size", &FileTransferData::mSize},
        {u"tottrf_sz", &FileTransferData::mTottrfSz},
        {u"tot_sz", &FileTransferData::mTotSz},
        {u"cum_size", &FileTransferData::mCumSize},
        {u"per", &FileTransferData::mPer},
        {u"rate_trf", &FileTransferData::mRateTrf},
        {u"remain_time", &FileTransferData::mRemainTime},
        {u"trf_type", &FileTransferData::mTrfType},
        {u"fname", &FileTransferData::mFname},
        {u"file_ver", &FileTransferData::mFileVer},
        {u"mpc", &FileTransferData::mMpc},
        {u"enc_name", &FileTransferData::mEncName},
        {u"folder_id", &FileTransferData::mFolderId},
        {u"mod_time", &FileTransferData::mModTime},
        {u"chk", &FileTransferData::mChk},
        {u"checksum_changed", &FileTransferData::mChecksumChanged},
        {u"initial_checksum", &FileTransferData::mInitialChecksum},
        {u"version", &FileTransferData::mVersion},
        {u"complete_seekid", &FileTransferData::mCompleteSeekid},
    };
    const qsizetype count = MainBundle::application() == MainBundle::Application::Windowed
                                ? kWindowedFieldCount
                                : qsizetype(std::size(kFields));
    for (qsizetype i = 0; i < count; ++i) {
        if (key == kFields[i].key) {
            this->*kFields[i].member = value.toString();
            return;
        }
    }
}

QString FileTransferData::description() const
{
    return QStringLiteral("mModTime %1 \nmEncFile %2 \nmMPCName %3 \nmFolderID %4")
        .arg(mModTime, mEncName, mMpc, mFolderId);
}
