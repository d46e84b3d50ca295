#include "utility/RestFileListHandler.h"

void RestFileListHandler::ClearData()
{
    // The message status and error text belong to the record's user and stay.
    for (QString *field :
         {&mFileName, &mFileType, &mFileSize, &mFileVersion, &mModificationTime, &mThumbnail, &mInTrash})
        *field = QString();
}

void RestFileListHandler::Data(QStringView value, QStringView key)
{
    struct Field {
        QStringView key;
        QString RestFileListHandler::*member;
    };
    static const Field kFields[] = {
        {u"resname", &RestFileListHandler::mFileName},     {u"restype", &RestFileListHandler::mFileType},
        {u"size", &RestFileListHandler::mFileSize},        {u"ver", &RestFileListHandler::mFileVersion},
        {u"lmd", &RestFileListHandler::mModificationTime}, {u"thumb", &RestFileListHandler::mThumbnail},
        {u"in_trash", &RestFileListHandler::mInTrash},
    };
    for (const Field &field : kFields) {
        if (key == field.key) {
            this->*field.member = value.toString();
            return;
        }
    }
}
