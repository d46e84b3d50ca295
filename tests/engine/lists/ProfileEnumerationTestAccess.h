#pragma once

#include "engine/operations/ProfileEnumeration.h"
#include "engine/operations/QuarvelFactoryHook.h"

class ProfileEnumerationTestAccess {
public:
    // What is installed, so that a test's hook may wrap the one before it.
    static ProfileEnumeration::Hooks hooks() { return ProfileEnumeration::installed().get(); }
};
