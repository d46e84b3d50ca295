#pragma once

#include "account/MultipleComputerState.h"

#include <QString>
#include <QStringList>

// The engine's way to the multiple-computer state: the file of a profile lies in that profile's
// home, so it is read through `ProfileFiles` (below the home without links, owned by the profile's
// user) and written with the profile user's rights. A file the table names outside the profile's
// home is the engine's own: read as it is, and written as it is only when no profile is named.
class ProfileComputerState {
public:
    ProfileComputerState() = delete;

    // The profile's file; empty for a profile without a home.
    static QString path(const QString &profile);
    static MultipleComputerState read(const QString &profile) { return readFile(path(profile), profile); }
    // A file the engine's path table named for the profile.
    static MultipleComputerState readFile(const QString &file, const QString &profile);
    // For readers that know only the account: the file of the first of `profiles` (those signed in
    // with it; the console user when none is) that has an entry for the account.
    static MultipleComputerState readForAccount(const QString &account, QStringList profiles);

    static bool updateEntry(const QString &profile, const QString &account,
                            const MultipleComputerState::Change &change)
    {
        return updateFileEntry(path(profile), profile, account, change);
    }
    static bool updateFileEntry(const QString &file, const QString &profile, const QString &account,
                                const MultipleComputerState::Change &change);
};
