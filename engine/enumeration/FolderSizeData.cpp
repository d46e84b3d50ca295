#include "engine/enumeration/FolderSizeData.h"

void FolderSizeData::ClearData()
{
    mFolderSize.clear();
    mTotalFilesCount.clear();
}

void FolderSizeData::Data(QStringView value, QStringView key)
{
    if (key == u"folder_size")
        mFolderSize = value.toString();
    else if (key == u"files_count")
        mTotalFilesCount = value.toString();
}
