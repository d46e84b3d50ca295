#pragma once

#include "common/platform/UserFileIdentity.h"

// Whether runForPath would take the profile user's identity for the path.
class UserFileIdentityTestAccess {
public:
    static bool actsAsUserFor(const QString &path, const QString &profile)
    {
        return UserFileIdentity::userOfProfile(profile) &&
               (UserFileIdentity::isInProfileHome(path, profile) ||
                !UserFileIdentity::onlyEngineChanges(path));
    }
};
