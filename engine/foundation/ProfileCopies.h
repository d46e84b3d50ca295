#pragma once

#include <QString>
#include <QVariantMap>

// Files the engine keeps for itself in the account's root-only folder whose copy each profile
// signed in with the account keeps in its own account folder, where its applications read them:
// the listing details ("LDBDetailsFilePath") and the device information ("DeviceInfoPath"). The
// engine never reads a copy back. A listing copy leaves out the account's scrambled password,
// which only the engine's listing runs need.
class ProfileCopies {
public:
    ProfileCopies() = delete;

    // Hands the copy of what the engine just wrote to the profile, or with no profile to every
    // profile signed in with the account; false when there was no profile or a write failed.
    static bool listingDetails(const QString &account, const QVariantMap &details, const QString &profile = {});
    static bool deviceInformation(const QString &account, const QVariantMap &info, const QString &profile = {});
    // A profile that signs in with the account gets the copies of what the engine keeps now.
    static void handAtSignIn(const QString &account, const QString &profile);
};
