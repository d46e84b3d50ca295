#include "common/utility/QuotaHandlerData.h"

void QuotaHandlerData::ClearData()
{
    *this = QuotaHandlerData();
}

void QuotaHandlerData::Data(QStringView value, QStringView key)
{
    if (key == u"quota_used" || key == u"usedquota")
        setUsedQuota(value.toString());
    else if (key == u"files_count" || key == u"filecount")
        setTotalFilesCount(value.toString());
    else if (key == u"totalquota")
        setTotalQuota(value.toString());
}
