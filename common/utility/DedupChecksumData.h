#pragma once

#include "common/utility/DedupRecordFields.h"

#include <array>

// One file of a checksum or modification-date run of the dedup engine.
class DedupChecksumData : public DedupRecordFields<DedupChecksumData> {
public:
    std::optional<QString> fname;
    std::optional<QString> checksum;
    std::optional<QString> fileSeekID;
    std::optional<QString> folderSeekID;
    std::optional<QString> mdt;      // seconds since 1970
    std::optional<QString> fileSize;
    std::optional<QString> status;   // "SUCCESS" or "FAILURE" of a modification-date check
    std::optional<QString> fullPathSeekID;

    static std::span<const Named> fields();
    QString description() const;
};
