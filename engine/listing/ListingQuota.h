#pragma once

#include <QString>

// The used quota of an older account, counted from its online listing: pending journals are merged
// into a copy first (the listing itself stays as it is), and the sum of the listed sizes, in MB,
// becomes the account's "USEDQUOTASIZE" beside the total the service last gave.
class ListingQuota {
public:
    ListingQuota() = delete;
    // True when the quota file was written.
    static bool updateLDBforSize(const QString &account);
};
