#include "operations/QuarvelRestoreSearchData.h"

void QuarvelRestoreSearchData::ClearData()
{
    mod_time = QString();
    size = QString();
    file_ver = QString();
    in_trash = QString();
    fname = QString();
    restype = QString();
}

void QuarvelRestoreSearchData::Data(QStringView value, QStringView key)
{
    QString *field = nullptr;
    if (key == u"mod_time")
        field = &mod_time;
    else if (key == u"size")
        field = &size;
    else if (key == u"file_ver")
        field = &file_ver;
    else if (key == u"in_trash")
        field = &in_trash;
    else if (key == u"fname")
        field = &fname;
    else if (key == u"restype")
        field = &restype;
    else if (key == u"perm")
        field = &perm;
    if (field)
        *field = value.toString();
}
