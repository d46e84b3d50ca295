#pragma once

#include "common/account/User.h"

// Puts the process's account record back as a program starts: nobody signed in, no identity.
class UserTestAccess {
public:
    static void reset()
    {
        User *user = User::sharedUser();
        std::lock_guard lock(user->mMutex);
        user->mAccount = AccountDetails();
        user->mUnlimitedAccess = true;
        user->mWebServerAddress.clear();
        user->mIsNewDBVornUser = false;
        user->mKeyChainUnlockEnabled = false;
        user->mToken.clear();
        user->mIdentityText.clear();
    }
};
