#pragma once

#include "common/platform/KernelFileEvents.h"

// Tests of the fallback turn fanotify off for the objects made afterwards; tests of a full kernel
// queue hold every source's reading until released.
class KernelFileEventsTestAccess {
public:
    static void setFanotifyAllowed(bool allowed) { KernelFileEvents::sFanotifyAllowed = allowed; }
    static void setReadingHeld(bool held) { KernelFileEvents::sReadingHeld = held; }
};
