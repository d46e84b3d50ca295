#pragma once

#include "engine/legacy/LegacyRestoreSearch.h"
#include "engine/legacy/VornOperationManager.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The folders of a restore set expanded into restore batches, one folder after the other: each
// folder's files become one group whose paths start with the folder's own name and whose batches
// name the folder's parent on their first line, so the engine restores the folder with its tree
// into the destination.
class LegacyRestoreSetSearch {
public:
    struct Settings {
        LegacyRestoreSearchFactory makeSearch;
        bool folderVersionRestore = false;
        qint64 folderVersion = 0;
        std::function<void(const QString &line)> trace;
    };
    struct Result {
        QList<VornOperationManager::RestoreGroup> groups;
        // Folders in which the search found nothing.
        QStringList emptyFolders;
        // The sizes of the files found ("FileSize").
        quint64 bytes = 0;
    };
    using Done = std::function<void(const Result &result)>;
    using Failed = std::function<void(const QString &message)>;

    explicit LegacyRestoreSetSearch(Settings settings);

    // Searches the folders (account paths) in order; `done` or `failed` is called once, from a
    // search call-back (or at once when there is nothing to search).
    void run(const QStringList &folders, Done done, Failed failed);
    // Stops the running search; nothing is called after it.
    void cancel();
    bool isRunning() const { return mSearch != nullptr; }

    // The job failure for a search error text; empty when no known phrase is in it.
    static QString failureMessage(const QString &errorText);
    // "<parent>/" of an account folder.
    static QString header(const QString &folder);
    // A path found below the folder, made relative to the folder's parent ("<name>/<rest>");
    // null when it does not lie below the folder.
    static QString shapedPath(const QString &path, const QString &folder);

private:
    void next();
    void received(const QVariantList &entries);
    void finished();

    Settings mSettings;
    QStringList mFolders;
    int mIndex = -1;
    Result mResult;
    QStringList mCurrentPaths;
    quint64 mCurrentBytes = 0;
    Done mDone;
    Failed mFailed;
    std::unique_ptr<LegacyRestoreSearch> mSearch;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};
