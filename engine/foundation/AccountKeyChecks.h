#pragma once

#include "engine/foundation/ProfileFiles.h"

#include <QString>

// The check files the windowed application leaves in the profile's account folder at sign-in: the
// stored key ("EncKeyPath" with "ENCL" after it), that file's digest ("ENCL.chk") and the account
// name's digest ("<account>.chk"). A local run asks for the default key ("--def-local") only while
// they agree with digests taken now, so a key or account swapped since the sign-in is never taken.
// The files are the user's: they are read through `ProfileFiles` and nothing is written beside them.
class AccountKeyChecks {
public:
    AccountKeyChecks() = delete;

    // Whether the profile's check files of the account agree.
    static bool hold(const QString &profile, const QString &account);
    // Whether a profile signed in with the account keeps the stored-key file.
    static bool keyMarked(const QString &account);
    // The same, the profile a request looked up already taken as it is.
    static bool keyMarked(const QString &account, const ProfileFiles::KnownProfile &known);
};
