#pragma once

#include "common/account/AccountType.h"
#include "common/platform/ChildProcessSpawner.h"
#include "common/platform/ProfileOwner.h"
#include "engine/foundation/ProfileFiles.h"

#include <QString>

#include <optional>

// What a sign-in or a request knows of its profile, looked up once where it arrives and handed
// down: the profile and its account, the profile's machine account with its groups, its home
// (without a trailing slash), the account's type and the profile's folder of the account below
// the home. A profile the machine does not know has no owner and no home; then neither has the
// account folder.
struct ProfileContext {
    QString profile;
    QString user;
    std::optional<ChildUser> owner;
    QString home;
    AccountType accountType = AccountType::Plain;
    QString accountFolder;

    static ProfileContext make(const QString &user, const QString &profile);
    // The configuration table's per-profile path of `key`: its "~" (or first "%@") is the home.
    // Empty without a home.
    QString profilePath(const QString &key) const;
    // The profile as its files are read: home and user without a further look-up.
    ProfileFiles::KnownProfile known() const
    {
        return {profile, home, owner ? std::optional<uid_t>(owner->uid) : std::nullopt};
    }
    // The profile as its file steps act for it: account and home without a further look-up.
    ProfileOwner fileOwner() const { return ProfileOwner::known(profile, home, owner); }
    bool contains(const QString &path) const
    {
        return !home.isEmpty() && home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/'));
    }
};
