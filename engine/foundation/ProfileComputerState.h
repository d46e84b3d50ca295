#pragma once

#include "common/account/MultipleComputerState.h"
#include "engine/foundation/ProfileFiles.h"

#include <QString>

// The engine's way to the multiple-computer state of a profile: the profile's own file (in its
// home, read through `ProfileFiles`: no links, the profile user's file) over the machine-wide file,
// which stays the engine's own and the only one for readers that know no profile. A change is made
// where the readers of that profile find the account's entry: in the profile's file, with the
// profile user's rights, when it holds one; else in the machine-wide file (0644: the applications
// read it too).
class ProfileComputerState {
public:
    ProfileComputerState() = delete;

    // The profile's file; empty for no profile or a profile without a home.
    static QString path(const QString &profile);
    // `machineWide` is the machine-wide file as the caller's path table names it.
    static MultipleComputerState read(const QString &profile,
                                      const QString &machineWide = MultipleComputerState::machineWidePath());
    // The same for a request that knows its profile: its home is not looked up again.
    static MultipleComputerState read(const ProfileFiles::KnownProfile &known);
    static bool updateEntry(const QString &profile, const QString &account, const MultipleComputerState::Change &change,
                            const QString &machineWide = MultipleComputerState::machineWidePath());
};
