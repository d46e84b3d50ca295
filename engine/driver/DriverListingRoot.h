#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class DriverPaths;
class DriverState;

// Whether this computer keeps a folder of its own in an rsync-kind account: the account's listing
// script is asked for the root, and the answer is kept in the multiple-computer state of the job's
// profile (`ProfileComputerState`: account name -> {"EnableMultipleMacBackupKey",
// "MultipleMacFolderName"}) and in the driver's `mDestinationPath`.
class DriverListingRoot {
public:
    // Fetches the address (GET); the body, or nothing on an error.
    using Fetch = std::function<std::optional<QByteArray>(const QUrl &url)>;

    DriverListingRoot(DriverState &state, const DriverPaths &paths, Fetch fetch);

    // The listing script's address for a folder of the account (`gQuotaServerName`, `guserName`,
    // `gPasswordString`); "+" travels as "plus_encode_mac".
    QUrl listingAddress(const QString &folder) const;
    // Asks the script for the folder; for "/" the reply decides the root.
    void parseURL(const QString &folder);
    // `account` is the account of the current schedule item; `machineName` this computer's name.
    void remoteListingRoot(const QByteArray &reply, const QString &account, const QString &machineName);

private:
    DriverState &mState;
    const DriverPaths &mPaths;
    Fetch mFetch;
};
