#pragma once

#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/standins/StandinHarness.h"

#include "engine/lists/QuarvelRestoreProcessesFilesCreator.h"
#include "engine/operations/QuarvelOperationProcessesFilesCreatorProtocol.h"
#include "engine/operations/QuarvelRestoreSearchController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <condition_variable>
#include <memory>
#include <mutex>

class QuarvelRestoreSearchControllerTestAccess {
public:
    // The waits of the search runs a test starts (shortened so lists come at once).
    static void setDefaultTimings(const QuarvelEngineTimings &timings)
    {
        std::lock_guard lock(QuarvelRestoreSearchController::sTimingsLock);
        QuarvelRestoreSearchController::sDefaultTimings = timings;
    }
    // The folder of the search now running (or of the last one).
    static QString currentSearchFolder(const QuarvelRestoreSearchController &search)
    {
        std::lock_guard lock(search.mLock);
        return search.mCurrentSearchFolder;
    }
};

// The restore manager as the list creator sees it: records every list, error and the end.
class RecordingListDelegate : public QuarvelOperationProcessesFilesCreatorProtocol {
public:
    void didCreateFileWithIndex(qint64 index, const QVariantMap &statistics,
                                const QString &fileName) override;
    void didEncounterFileErrorFileListCreationWithDetails(const QVariantMap &details) override;
    void didCompleteFileListCreationWithDetails(const QVariantMap &details) override;
    void didFailToWriteRunFile(const QString &) override {}

    bool waitForCompletion(int milliseconds = 30000);
    int completions() const;
    QVariantMap completion() const;
    QList<qint64> lists() const;
    // The bytes each list's files hold as the creator reported them, by list.
    QMap<qint64, quint64> listedBytes() const;
    QList<QuarvelOperationErrorDataModel> errors() const;
    // The completion's error record, when it ended with one.
    QString completionError() const;

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    QList<qint64> mLists;
    QMap<qint64, quint64> mListedBytes;
    QList<QuarvelOperationErrorDataModel> mErrors;
    QVariantMap mCompletion;
    int mCompletions = 0;
};

// A stand-in service with one account whose files were backed up from `src`, and a restore list
// creator set up for it as the restore manager sets one up.
struct RestoreListWorld {
    RestoreListWorld(int accountType = 0);
    ~RestoreListWorld();

    RunnerBundle b;
    StandinHarness h;
    QString src;
    QString operationFolder;
    QString searchFolder;
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    RecordingListDelegate delegate;

    // Backs the files (relative to src) up into the account under "/Mac".
    void backup(const QList<QPair<QString, QByteArray>> &files);
    QString remote(const QString &name) const { return QStringLiteral("/Mac") + src + name; }
    std::shared_ptr<QuarvelRestoreProcessesFilesCreator> creator(const QVariantList &restoreSet);
    // Lines of list n of the operation folder.
    QStringList list(qint64 index) const;
    // Restores a written list into `into` as the engine pool runs it (base line as the source).
    StandinHarness::EngineRun restoreList(qint64 index, const QString &into);
};

QVariantMap folderEntry(const QString &name);
QVariantMap fileEntry(const QString &name, qint64 size);
