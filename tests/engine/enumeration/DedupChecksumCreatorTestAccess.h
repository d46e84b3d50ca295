#pragma once

#include "engine/enumeration/DedupChecksumCreator.h"

#include <memory>

class DedupChecksumCreatorTestAccess {
public:
    // Installs a creator with shorter looks as every enumeration's hand-over.
    static void install(DedupChecksumCreator::Timings timings)
    {
        auto creator = std::make_shared<DedupChecksumCreator>();
        creator->mTimings = timings;
        DedupChecksumHandOver::setShared(creator);
    }
};
