#pragma once

#include "common/utility/DedupRecordFields.h"

// One row of a server-database search of the dedup engine.
class DedupSearchData : public DedupRecordFields<DedupSearchData> {
public:
    std::optional<QString> fname;
    std::optional<QString> checksum;
    std::optional<QString> version;
    std::optional<QString> repo_number;
    std::optional<QString> soft_link;
    std::optional<QString> ref_id; // the server's row identifier
    std::optional<QString> fullpath_seekid;

    static std::span<const Named> fields();
    QString description() const;
};
