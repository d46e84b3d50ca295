#pragma once

#include "common/platform/ChildProcessSpawner.h"

#include <QString>

#include <optional>

// The machine account (with its groups) and the home of a profile, for file work done in the
// profile's name. Made from the profile's name alone, each is looked up the first time it is asked
// for and kept; made with known() from what a request looked up once, neither is asked again.
// One that still looks up is for one thread: make one per call, or copy a known one.
class ProfileOwner {
public:
    // Implicit: every file step of a profile takes its name, and looks it up only when it must.
    ProfileOwner(const QString &profile) : mProfile(profile) {}

    static ProfileOwner known(const QString &profile, const QString &home,
                              const std::optional<ChildUser> &user);

    const QString &profile() const { return mProfile; }
    // The profile's home without a trailing slash; empty when the machine gives it none.
    const QString &home() const;
    // The profile's machine account; nothing for a profile the machine does not know.
    const std::optional<ChildUser> &user() const;
    struct Ids {
        uid_t uid = 0;
        gid_t gid = 0;
    };
    // The account's ids alone: the known account's, or looked up without its groups.
    std::optional<Ids> ids() const;

private:
    QString mProfile;
    mutable std::optional<QString> mHome;
    mutable std::optional<std::optional<ChildUser>> mUser;
    mutable std::optional<std::optional<Ids>> mIds;
};
