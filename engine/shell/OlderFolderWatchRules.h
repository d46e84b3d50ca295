#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The decisions of the engine controller's older folder-watch protection, which nothing starts
// (continuous protection runs through the per-profile controllers): the watch interval, the
// backup set's file and folder sets when it holds "/", the volume and exclusion rules, which
// path an event queues, and whether a scheduled job is about to start.
class OlderFolderWatchRules {
public:
    // Seconds between two checks: Frequency × 30 for 1, else × 60.
    static qint64 interval(qint64 frequency);

    // `createFileAndFolderlist:`: with "/" in the set, its folders and its other paths apart.
    void createFileAndFolderlist(const QStringList &backupSet, const std::function<bool(const QString &)> &isFolder);
    bool rootVolumeInBackupSet() const { return mRootVolume; }

    // YES (skip) for a path of another volume while "/" is backed up and nothing of that volume is.
    bool checkForVolume(const QString &path) const;
    // The exclusion rules, first match wins; `invisible` stands for the file's hidden-flag check.
    bool shouldExcludeFile(const QString &path, bool excludeHiddenFiles, bool invisible = false) const;

    // The path an event of the kernel's type `type` queues, if any (temporary files aside).
    std::optional<QString> pathToQueue(int type, const QString &path1, const QString &path2,
                                       bool excludeHiddenFiles) const;

    struct ScheduledItem {
        QDateTime time;
        int status = 0;
    };
    // YES when an item is due in 1 to 4 whole minutes, or one is in progress.
    static bool checkAnyScheduleJobNow(const QList<ScheduledItem> &items, const QDateTime &now);

private:
    bool mRootVolume = false;
    QSet<QString> mFolders;
    QSet<QString> mFiles;
};
