#include "engine/foundation/ProfileComputerState.h"

#include "engine/foundation/ProfileFiles.h"
#include "engine/foundation/ProfileUserRights.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"

namespace {

MultipleComputerState profileFile(const QString &profile)
{
    const QString file = ProfileComputerState::path(profile);
    if (file.isEmpty())
        return MultipleComputerState();
    // Missing, linked or not the profile user's: refused with a trace and read as nothing.
    return MultipleComputerState(ProfileFiles::readDictionary(file, profile));
}

} // namespace

QString ProfileComputerState::path(const QString &profile)
{
    const QString value = MultipleComputerState::configuredProfilePath();
    if (profile.isEmpty() || value.isEmpty())
        return {};
    const QString expanded = SystemLocations::expandTildeForProfile(value, profile);
    // Never the engine's own home: a profile without a home has no such file.
    return expanded.startsWith(QLatin1Char('~')) ? QString() : StandardPath::standardize(expanded);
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
