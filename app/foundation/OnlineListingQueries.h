#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the online backup view asks of the account's listing database (the online updater's
// working folder, "<folder>/<account>.zp").
namespace OnlineListingQueries {

// The local paths recorded at or below `localPath` for an rsync-type account, distinct, in no
// particular order; an empty list when nothing is recorded there, nothing when the database
// cannot be opened (the caller reads that as no paths). An empty `folder` or `account` means
// the signed-in account's listing folder and name.
std::optional<QStringList> getAllEntriesFromMainDBForRsyncWithPathLike(const QString &localPath,
                                                                       const QString &folder = {},
                                                                       const QString &account = {});

} // namespace OnlineListingQueries
