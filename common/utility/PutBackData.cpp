#include "common/utility/PutBackData.h"

void PutBackData::ClearData()
{
    *this = PutBackData();
}

void PutBackData::Data(QStringView value, QStringView key)
{
    if (key == u"op")
        setOp(value.toString());
    else if (key == u"fname")
        setfname(value.toString());
    else if (key == u"tot_items_moved")
        setTotItemsMoved(value.toString());
    else if (key == u"op_end")
        setOpEnd(value.toString());
}
