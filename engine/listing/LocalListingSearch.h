#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QuarvelRestoreSearchController;

// A local restore's search, answered from the listing database on the backup drive: the folder of
// "LDBLocalFolder" for the drive and the account (for dedup accounts the device's folder below
// "LDBNEW"), the file "<account>.zpenc".
class LocalListingSearch {
public:
    LocalListingSearch() = delete;

    static std::optional<QVariantList> search(QuarvelRestoreSearchController &controller,
                                              const QVariantMap &request);
    // The listing file of an account on a drive; empty when it cannot be formed.
    static QString listingFile(const QString &drive, const QString &account, bool dedup,
                               const QString &device);
};
