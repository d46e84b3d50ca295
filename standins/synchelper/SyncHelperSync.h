#pragma once

#include "standins/synchelper/SyncHelperFiles.h"
#include "standins/synchelper/SyncHelperTransfer.h"

#include <QString>
#include <QStringList>

#include <functional>

// One pass keeping the sync folder in step with the sync account's files in the service: files of
// the service missing here are fetched unless the selective-sync file leaves their folder out
// ("0"), files here missing in the service are sent. Each file moved goes to the front of the
// recently-modified list; the pass tells its progress as status texts ("T1007||n", then
// "T1009||i||n" per file fetched and "T1008||i||n" per file sent, "T1001" at the end). Links and
// names starting with a dot stay here.
class SyncHelperSync {
public:
    // Entries kept in the recently-modified list.
    static constexpr int kRecentLimit = 20;
    static constexpr const char *kFetched = " - Downloaded";
    static constexpr const char *kSent = " - Uploaded";

    struct Outcome {
        QStringList fetched;
        QStringList sent;
        QStringList failed; // "path: reason"
        QString error;      // the listing failed: nothing was moved
    };
    using StatusSink = std::function<void(const QString &text)>;

    SyncHelperSync(const SyncHelperFiles &files, SyncHelperTransfer transfer, QString recentPath);

    Outcome run(const StatusSink &status) const;
    // The sync folder's files as "/folder/name" paths.
    static QStringList localFiles(const QString &folder);

private:
    void noteRecent(const QString &path, const char *operation) const;

    const SyncHelperFiles &mFiles;
    SyncHelperTransfer mTransfer;
    QString mRecent;
};
