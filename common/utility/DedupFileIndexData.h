#pragma once

#include "common/utility/DedupRecordFields.h"

// One entry of an account's file index, as the dedup engine's index search reports it.
class DedupFileIndexData : public DedupRecordFields<DedupFileIndexData> {
public:
    std::optional<QString> mod_time;
    std::optional<QString> size;
    std::optional<QString> file_ver;
    std::optional<QString> in_trash;
    std::optional<QString> thumb;
    std::optional<QString> restype; // "F" file, "D" folder
    std::optional<QString> index;
    std::optional<QString> fnameold;
    std::optional<QString> attrib_ornt;
    std::optional<QString> attrib_star;
    std::optional<QString> attrib_desc;
    std::optional<QString> share_id;
    std::optional<QString> fname;
    std::optional<QString> last_recreate_time;
    std::optional<QString> fullpath_seekid;

    static std::span<const Named> fields();
};
