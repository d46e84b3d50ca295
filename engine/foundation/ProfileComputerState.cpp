#include "engine/foundation/ProfileComputerState.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"

namespace {

// `who` is the profile's name or its context, as the profile's files are read.
template <typename Who> MultipleComputerState profileFile(const QString &file, const Who &who)
{
    if (file.isEmpty())
        return MultipleComputerState();
    // Missing, linked or not the profile user's: refused with a trace and read as nothing.
    return MultipleComputerState(ProfileFiles::readDictionary(file, who));
}

MultipleComputerState profileFile(const QString &profile)
{
    return profileFile(ProfileComputerState::path(profile), profile);
}

// The file's path once its "~" is the home; never the engine's own home: a profile without a home
// has no such file.
QString inHome(const QString &expanded)
{
    return expanded.startsWith(QLatin1Char('~')) ? QString() : StandardPath::standardize(expanded);
}

} // namespace

QString ProfileComputerState::path(const QString &profile)
{
    const QString value = MultipleComputerState::configuredProfilePath();
    if (profile.isEmpty() || value.isEmpty())
        return {};
    return inHome(SystemLocations::expandTildeForProfile(value, profile));
}

MultipleComputerState ProfileComputerState::read(const ProfileFiles::KnownProfile &known)
{
    const QString value = MultipleComputerState::configuredProfilePath();
    const QString file =
        known.profile.isEmpty() || value.isEmpty() ? QString() : inHome(known.expandTilde(value));
    return MultipleComputerState::overlay(
        profileFile(file, known), MultipleComputerState::readFile(MultipleComputerState::machineWidePath()));
}

MultipleComputerState ProfileComputerState::read(const QString &profile, const QString &machineWide)
{
    return MultipleComputerState::overlay(profileFile(profile), MultipleComputerState::readFile(machineWide));
}

bool ProfileComputerState::updateEntry(const QString &profile, const QString &account,
                                       const MultipleComputerState::Change &change, const QString &machineWide)
{
    if (profileFile(profile).hasEntry(account)) {
        const QString file = path(profile);
        return runWithProfileUserRights(profile,
                                        [&] { return MultipleComputerState::updateEntry(file, account, change); });
    }
    return MultipleComputerState::updateEntry(machineWide, account, change, {}, 0644);
}
