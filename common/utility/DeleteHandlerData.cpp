#include "common/utility/DeleteHandlerData.h"

void DeleteHandlerData::ClearData()
{
    *this = DeleteHandlerData();
}

void DeleteHandlerData::Data(QStringView value, QStringView key)
{
    if (key == u"op")
        mOperationStatus = value.toString();
    else if (key == u"fname")
        mFileName = value.toString();
    else if (key == u"tot_items_deleted")
        mTotalItemsDeleted = value.toString();
}
