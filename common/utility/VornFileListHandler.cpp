#include "utility/VornFileListHandler.h"

void VornFileListHandler::ClearData()
{
    *this = VornFileListHandler();
}

void VornFileListHandler::Data(QStringView value, QStringView key)
{
    struct Field {
        QStringView key;
        QString VornFileListHandler::*member;
    };
    static const Field kFields[] = {
        {u"fname", &VornFileListHandler::mFileName},
        {u"restype", &VornFileListHandler::mFileType},
        {u"size", &VornFileListHandler::mFileSize},
        {u"file_ver", &VornFileListHandler::mFileVersion},
        {u"mod_time", &VornFileListHandler::mModificationTime},
        {u"thumb", &VornFileListHandler::mThumbnail},
        {u"in_trash", &VornFileListHandler::mInTrash},
        {u"ref_id", &VornFileListHandler::mRefId},
    };
    for (const Field &field : kFields) {
        if (key == field.key) {
            this->*field.member = value.toString();
            return;
        }
    }
}
