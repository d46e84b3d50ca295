#include "common/platform/ProfileOwner.h"

#include "common/platform/MachineAccounts.h"
#include "common/platform/SystemLocations.h"

ProfileOwner ProfileOwner::known(const QString &profile, const QString &home,
                                 const std::optional<ChildUser> &user)
{
    ProfileOwner owner(profile);
    owner.mHome = home;
    owner.mUser = user;
    return owner;
}

const QString &ProfileOwner::home() const
{
    if (!mHome) {
        QString home = mProfile.isEmpty() ? QString() : SystemLocations::homeDirectoryForProfile(mProfile);
        while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
            home.chop(1);
        mHome = home;
    }
    return *mHome;
}

std::optional<ProfileOwner::Ids> ProfileOwner::ids() const
{
    if (mUser)
        return *mUser ? std::optional<Ids>(Ids{(*mUser)->uid, (*mUser)->gid}) : std::nullopt;
    if (!mIds) {
        const auto account = mProfile.isEmpty() ? std::nullopt : MachineAccounts::find(mProfile);
        mIds = account ? std::optional<Ids>(Ids{account->uid, account->gid}) : std::nullopt;
    }
    return *mIds;
}

const std::optional<ChildUser> &ProfileOwner::user() const
{
    if (!mUser) {
        Result<ChildUser> found =
            mProfile.isEmpty() ? Result<ChildUser>::failure(QString()) : ChildUser::forName(mProfile);
        mUser = found ? std::optional<ChildUser>(found.value()) : std::nullopt;
    }
    return *mUser;
}
