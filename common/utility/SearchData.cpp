#include "common/utility/SearchData.h"

void SearchData::ClearData()
{
    const QString permissions = perm;
    for (QString *field :
         {&mod_time, &size, &file_ver, &in_trash, &fname, &perm, &index, &fnameold, &files_found, &restype})
        *field = QString();
    if (mFlavour == Flavour::RestoreSearch)
        perm = permissions;
}

void SearchData::Data(QStringView value, QStringView key)
{
    struct Field {
        QStringView key;
        QString SearchData::*member;
    };
    static constexpr Field kFields[] = {
        {u"mod_time", &SearchData::mod_time},
        {u"size", &SearchData::size},
        {u"file_ver", &SearchData::file_ver},
        {u"in_trash", &SearchData::in_trash},
        {u"fname", &SearchData::fname},
        {u"perm", &SearchData::perm},
        {u"index", &SearchData::index},
        {u"fnameold", &SearchData::fnameold},
        {u"files_found", &SearchData::files_found},
        {u"restype", &SearchData::restype},
    };
    // Keys naming none of the fields (such as the listing's "fnameOld") are dropped.
    for (const Field &field : kFields) {
        if (key == field.key) {
            this->*field.member = value.toString();
            return;
        }
    }
}
