#pragma once

#include <QString>
#include <QVariantMap>

// The account's listing details ("LDBDetailsFilePath") are the engine's, in the account's root-only
// folder; each profile signed in with the account keeps a copy in its own account folder, where its
// applications read the listing's state. The copy leaves out the account's scrambled password,
// which only the engine's listing runs need.
class AccountListingDetails {
public:
    AccountListingDetails() = delete;

    // Hands the profiles of the account the copy of `details` as the engine just wrote them;
    // false when there was no profile or a copy could not be written.
    static bool handToProfiles(const QString &account, const QVariantMap &details);
};
