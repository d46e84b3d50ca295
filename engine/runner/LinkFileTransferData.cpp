#include "engine/runner/LinkFileTransferData.h"

void LinkFileTransferData::ClearData()
{
    for (QString *field :
         {&mChecksum, &mFileSeekID, &mFolderSeekID, &mFullPathSeekID, &mMdt, &mStatus, &mFileSize})
        *field = QString();
    FileTransferData::ClearData();
}

void LinkFileTransferData::Data(QStringView value, QStringView key)
{
    struct Field {
        QStringView key;
        QString LinkFileTransferData::*member;
    };
    static const Field kFields[] = {
        {u"checksum", &LinkFileTransferData::mChecksum},
        {u"fileSeekID", &LinkFileTransferData::mFileSeekID},
        {u"folderSeekID", &LinkFileTransferData::mFolderSeekID},
        {u"fullPathSeekID", &LinkFileTransferData::mFullPathSeekID},
        {u"mdt", &LinkFileTransferData::mMdt},
        {u"status", &LinkFileTransferData::mStatus},
        {u"fileSize", &LinkFileTransferData::mFileSize},
    };
    for (const Field &field : kFields) {
        if (key == field.key) {
            this->*field.member = value.toString();
            return;
        }
    }
    FileTransferData::Data(value, key);
}
