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

// The old file-list database scan of a storage-service account's archive cleanup: for every item
// recorded at or below `localPath` (a path with the computer name in front when there is one),
// appends to the account's three old-database cleanup lists: every item looked at, the ones gone
// from this computer and their thumbnail names. `computerName` ("/" and the name) is taken off the
// start of each recorded path before it is checked. Nothing is written when the database cannot be
// opened. Empty `folder` or `account`: as above.
void getAllEntriesFromMainDBWithPathLike(const QString &localPath, const QString &computerName,
                                         const QString &folder = {}, const QString &account = {});

// Queues items deleted from the account for removal from its listing: one journal of deletions
// (a progress database) in the listing's folder, which the engine merges into the listing at its
// next refresh of the account. Paths as the engine reports them ("/<computer>/a/b"). False, with
// the reason in `error`, when the journal cannot be written (the listing then stays as it was until
// the engine next rebuilds it). An empty `folder` means the signed-in account's listing folder.
bool addFilesToDelete(const QStringList &paths, QString *error = nullptr, const QString &folder = {});

// The same off the caller's thread (making a journal waits a second for its unique name): the
// signed-in account's listing folder is taken now; a journal that cannot be written leaves a trace
// line naming `operation`.
void addFilesToDeleteLater(const QStringList &paths, const QString &operation);

} // namespace OnlineListingQueries
