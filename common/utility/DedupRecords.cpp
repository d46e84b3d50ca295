#include "common/utility/DedupChecksumData.h"
#include "common/utility/DedupFileIndexData.h"
#include "common/utility/DedupSearchData.h"

#include <array>

namespace {
QString shown(const std::optional<QString> &field)
{
    return field ? *field : QStringLiteral("(null)");
}
} // namespace

std::span<const DedupChecksumData::Named> DedupChecksumData::fields()
{
    using D = DedupChecksumData;
    static const std::array<Named, 8> table{{{u"fname", &D::fname},
                                             {u"checksum", &D::checksum},
                                             {u"fileSeekID", &D::fileSeekID},
                                             {u"folderSeekID", &D::folderSeekID},
                                             {u"mdt", &D::mdt},
                                             {u"fileSize", &D::fileSize},
                                             {u"status", &D::status},
                                             {u"fullPathSeekID", &D::fullPathSeekID}}};
    return table;
}

QString DedupChecksumData::description() const
{
    return QStringLiteral("fileName %1 \nfileChecksum %2  \nfileSeekID %3 \nfolderSeekID %4 \nmdt %5 \nfileSize "
                          "%6 \nstatus %7")
        .arg(shown(fname), shown(checksum), shown(fileSeekID), shown(folderSeekID), shown(mdt), shown(fileSize),
             shown(status));
}

std::span<const DedupSearchData::Named> DedupSearchData::fields()
{
    using D = DedupSearchData;
    static const std::array<Named, 7> table{{{u"fname", &D::fname},
                                             {u"checksum", &D::checksum},
                                             {u"version", &D::version},
                                             {u"repo_number", &D::repo_number},
                                             {u"soft_link", &D::soft_link},
                                             {u"ref_id", &D::ref_id},
                                             {u"fullpath_seekid", &D::fullpath_seekid}}};
    return table;
}

QString DedupSearchData::description() const
{
    return QStringLiteral("fileName %1 \nfileChecksum %2  \nrefID %3 \nsoftLink %4 \nversion %5 \nrepoNumber %6 "
                          "\nfullpath_seekid %7")
        .arg(shown(fname), shown(checksum), shown(ref_id), shown(soft_link), shown(version), shown(repo_number),
             shown(fullpath_seekid));
}

std::span<const DedupFileIndexData::Named> DedupFileIndexData::fields()
{
    using D = DedupFileIndexData;
    static const std::array<Named, 15> table{{{u"mod_time", &D::mod_time},
                                              {u"size", &D::size},
                                              {u"file_ver", &D::file_ver},
                                              {u"in_trash", &D::in_trash},
                                              {u"thumb", &D::thumb},
                                              {u"restype", &D::restype},
                                              {u"index", &D::index},
                                              {u"fnameold", &D::fnameold},
                                              {u"attrib_ornt", &D::attrib_ornt},
                                              {u"attrib_star", &D::attrib_star},
                                              {u"attrib_desc", &D::attrib_desc},
                                              {u"share_id", &D::share_id},
                                              {u"fname", &D::fname},
                                              {u"last_recreate_time", &D::last_recreate_time},
                                              {u"fullpath_seekid", &D::fullpath_seekid}}};
    return table;
}
