#pragma once

#include <QString>
#include <QVariantMap>

// The last known quota of an account as the engine keeps it: the "UserDetailsPath" file in the
// folders of the profiles signed in with the account, which their applications read too. Every
// reader of the engine (the listing, the desktop notification, the older quota checks) goes
// through here.
class ProfileQuotaFiles {
public:
    ProfileQuotaFiles() = delete;

    // "TOTALQUOTASIZE" and "USEDQUOTASIZE" in MB, stored as numbers or as scrambled text; a
    // missing file or key gives 0, and so does a used value that is not positive. The file's other
    // entries stay in the answer.
    static QVariantMap getQuotaDetailsForUser(const QString &account);
    // Each profile's copy, written with that profile user's rights.
    static bool updateQuotaDetails(const QVariantMap &values, const QString &account);
};
