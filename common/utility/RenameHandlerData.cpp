#include "common/utility/RenameHandlerData.h"

void RenameHandlerData::ClearData()
{
    *this = RenameHandlerData();
}

void RenameHandlerData::Data(QStringView value, QStringView key)
{
    if (key == u"op_status")
        setOperationStatus(value.toString());
    else if (key == u"oldname")
        setOldName(value.toString());
    else if (key == u"newname")
        setNewName(value.toString());
    else if (key == u"desc")
        setErrorDesc(value.toString());
}
