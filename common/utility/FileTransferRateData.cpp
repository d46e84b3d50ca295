#include "common/utility/FileTransferRateData.h"

void FileTransferRateData::ClearData()
{
    *this = FileTransferRateData();
}

void FileTransferRateData::Data(QStringView value, QStringView key)
{
    if (key == u"trf_type")
        setFileTransferType(value.toString());
    else if (key == u"trf_rate")
        setFileTransferRate(value.toString());
}
