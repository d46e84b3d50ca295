#pragma once

#include "common/utility/SearchData.h"

// One line of a restore search's engine output (an rsync-style listing: perm, size, mod_time,
// fname; or the bracketed search lines), filled by the output-line parser by field name.
class QuarvelRestoreSearchData : public SearchData {
public:
    QuarvelRestoreSearchData() : SearchData(Flavour::RestoreSearch) {}
};
