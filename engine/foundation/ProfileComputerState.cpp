#include "foundation/ProfileComputerState.h"

#include "foundation/ProfileFiles.h"
#include "foundation/ProfileUserRights.h"
#include "platform/ConsoleUser.h"
#include "platform/StandardPath.h"
#include "platform/SystemLocations.h"

#include <algorithm>

namespace {

bool startsWithTilde(const QString &value)
{
    return value == QLatin1String("~") || value.startsWith(QLatin1String("~/"));
}

} // namespace

QString ProfileComputerState::path(const QString &profile)
{
    const QString value = MultipleComputerState::configuredPath();
    if (value.isEmpty())
        return {};
    const QString expanded = SystemLocations::expandTildeForProfile(value, profile);
    // Never the engine's own home: without a profile there is no such file.
    return startsWithTilde(expanded) ? QString() : StandardPath::standardize(expanded);
}

MultipleComputerState ProfileComputerState::readFile(const QString &file, const QString &profile)
{
    if (file.isEmpty() || startsWithTilde(file))
        return MultipleComputerState();
    return MultipleComputerState(ProfileFiles::readPropertyList(file, profile).toMap());
}

MultipleComputerState ProfileComputerState::readForAccount(const QString &account, QStringList profiles)
{
    if (!startsWithTilde(MultipleComputerState::configuredPath()))
        return read(QString());
    std::sort(profiles.begin(), profiles.end());
    const QString console = ConsoleUser::currentConsoleUserName();
    if (profiles.isEmpty() && !console.isEmpty())
        profiles << console;
    for (const QString &profile : profiles) {
        MultipleComputerState state = read(profile);
        if (state.hasEntry(account))
            return state;
    }
    return MultipleComputerState();
}

bool ProfileComputerState::updateFileEntry(const QString &file, const QString &profile, const QString &account,
                                           const MultipleComputerState::Change &change)
{
    if (file.isEmpty() || startsWithTilde(file))
        return false;
    // The engine's own machine-wide file; any other is written as the profile's user.
    if (profile.isEmpty())
        return MultipleComputerState::updateEntry(file, account, change);
    return runWithProfileUserRights(profile,
                                    [&] { return MultipleComputerState::updateEntry(file, account, change); });
}
