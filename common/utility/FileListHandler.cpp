#include "common/utility/FileListHandler.h"

#include <span>

namespace {

struct Field {
    QStringView key;
    QString FileListHandler::*member;
};

} // namespace

void FileListHandler::ClearData()
{
    for (QString *field : {&mFileName, &mFileType, &mFileSize, &mFileVersion, &mModificationTime, &mThumbnail,
                           &mInTrash, &mRefId})
        *field = QString();
}

void FileListHandler::Data(QStringView value, QStringView key)
{
    static const Field kVornFields[] = {
        {u"fname", &FileListHandler::mFileName},
        {u"restype", &FileListHandler::mFileType},
        {u"size", &FileListHandler::mFileSize},
        {u"file_ver", &FileListHandler::mFileVersion},
        {u"mod_time", &FileListHandler::mModificationTime},
        {u"thumb", &FileListHandler::mThumbnail},
        {u"in_trash", &FileListHandler::mInTrash},
        {u"ref_id", &FileListHandler::mRefId},
    };
    static const Field kRestFields[] = {
        {u"resname", &FileListHandler::mFileName},     {u"restype", &FileListHandler::mFileType},
        {u"size", &FileListHandler::mFileSize},        {u"ver", &FileListHandler::mFileVersion},
        {u"lmd", &FileListHandler::mModificationTime}, {u"thumb", &FileListHandler::mThumbnail},
        {u"in_trash", &FileListHandler::mInTrash},
    };
    const std::span<const Field> fields =
        mFlavour == Flavour::Vorn ? std::span<const Field>(kVornFields) : std::span<const Field>(kRestFields);
    for (const Field &field : fields) {
        if (key == field.key) {
            this->*field.member = value.toString();
            return;
        }
    }
}
