#pragma once

#include <QString>
#include <QVariantMap>

// The used-quota figures of an online backup job's account, counted from the account's online
// listing. No step of a job calls them; they stand beside the job as the application's quota line
// does. The quota record is each profile's "UserDetailsPath" copy of the account, read and written
// with that profile user's rights.
class LegacyJobQuota {
public:
    LegacyJobQuota() = delete;

    // The total a record without one reads as, in MiB.
    static constexpr double kMissingTotal = 5120;

    // "TOTALQUOTASIZE" and "USEDQUOTASIZE" as numbers (MiB): zeros without a record; a record
    // without a total reads as `kMissingTotal`; a used value that is not positive reads as 0.
    static QVariantMap getQuotaDetails(const QString &account);
    // The used quota counted again from the listing (its temporary merge folder when there is
    // one), stored beside the total of `getQuotaDetails`. False when nothing was stored.
    static bool updateQuotaAfterBackupUsingLDB(const QString &account);
    // Stores total and used (never below 0) as scrambled "%lf" texts; a total that is not above
    // 0 stores nothing.
    static bool updateQuotaDetails(const QString &account, const QVariantMap &quota);
};
