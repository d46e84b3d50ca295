#include "common/utility/PropertiesDataHandler.h"

void PropertiesDataHandler::ClearData()
{
    *this = PropertiesDataHandler();
}

void PropertiesDataHandler::Data(QStringView value, QStringView key)
{
    if (key == u"create_time")
        setCreateTime(value.toString());
    else if (key == u"mod_time")
        setModificationTime(value.toString());
    else if (key == u"access_time")
        setAccessTime(value.toString());
    else if (key == u"size")
        setFileSize(value.toString());
    else if (key == u"files_count")
        setFilesCount(value.toString());
}
