#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The list work of an archive cleanup of a storage-service account, once the engine has written its
// lists: the old file-list database's lists are made for each set path, both sources are merged
// into the considered list (counted, then removed), the cleanup list and the thumbnail list. Runs
// off the UI thread; `cancelled` is asked before each set path.
class ArchiveCleanupPreparation {
public:
    struct Counts {
        qint64 considered = 0;
        qint64 listed = 0;
    };
    // Appends the old database's lists for the items below a prefix.
    using OldDatabaseScan = std::function<void(const QString &prefix)>;

    explicit ArchiveCleanupPreparation(const QString &accountUser) : mUser(accountUser) {}

    // The list file of a configuration key, for this account.
    QString listPath(const char *key) const;
    // Removes what an earlier run left: the merged lists, the old database's lists and the cleanup list.
    void removeExistingFileList() const;
    // `setPaths` are the set's paths, folders ending in "/"; `computerName` goes in front when set.
    Counts run(const QStringList &setPaths, const QString &computerName, const OldDatabaseScan &scan,
               const std::function<bool()> &cancelled) const;

private:
    void merge(const char *first, const char *second, const char *output, const char *none,
               const char *copyFailure) const;

    QString mUser;
};
