#pragma once

#include "engine/lists/QuarvelFileSystemEnumerator.h"

#include <functional>

class QuarvelFileSystemEnumeratorTestAccess {
public:
    // Takes every pause of the walk in place of sleeping; set before the walk.
    static void setPauseHandler(QuarvelFileSystemEnumerator &walker,
                                std::function<void(double seconds)> handler)
    {
        walker.mPauseHandler = std::move(handler);
    }
};
