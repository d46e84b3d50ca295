#pragma once

#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/RsyncDaemon.h"
#include "tests/support/TestCertificates.h"

#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The operation controller as the restore manager sees it: records what it is told.
class RecordingController : public QuarvelCoreOperationManagerProtocols {
public:
    void operationDidStart() override {}
    void operationDidReceiveSuccessFileData(const QVariantMap &) override {}
    void operationDidReceiveErrorFileData(const QuarvelOperationErrorDataModel &record) override;
    void operationDidStartRetry(const QString &) override {}
    void operationDidCompleteEngineFileGeneration() override;
    void operationDidCompleteWithStatus(qint32 status, const QVariantMap &statusData) override;

    bool waitForCompletion(int milliseconds = 60000);
    int completions() const;
    qint32 status() const;
    QString errorText() const;
    QList<QuarvelOperationErrorDataModel> listErrors() const;
    int listsCompleted() const;

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    int mCompletions = 0;
    int mListsCompleted = 0;
    qint32 mStatus = -1;
    QString mErrorText;
    QList<QuarvelOperationErrorDataModel> mListErrors;
};

// A restore list creator that writes its lists itself, following a script the test gives: each
// step runs on the creator's own thread, in order.
class ScriptedListCreator : public QuarvelEngineInputFilesCreator {
public:
    using Step = std::function<void(ScriptedListCreator &)>;
    ScriptedListCreator(QuarvelRestoreManager::ListRequest request, QList<Step> steps);
    ~ScriptedListCreator() override;

    void startProcessFileCreation() override;
    void stopProcessFileCreation() override;

    const QuarvelRestoreManager::ListRequest &request() const { return mRequest; }
    QuarvelRestoreManager *manager() const;
    bool stopped() const { return mStopped; }
    // Every step has run.
    bool scriptDone() const { return mScriptDone; }
    // Writes list `index` ("File_<index>") with the base folder line and the paths, and reports it.
    void writeList(qint64 index, const QString &base, const QStringList &paths);
    bool waitUntil(const std::function<bool()> &condition, int milliseconds = 30000) const;

private:
    QuarvelRestoreManager::ListRequest mRequest;
    QList<Step> mSteps;
    std::atomic<bool> mStopped{false};
    std::atomic<bool> mScriptDone{false};
    std::thread mThread;
};

// The restore manager of one test, run as its controller runs it: set up with the account of the
// world and started on a thread of its own.
struct ManagerRun {
    ManagerRun(OperationWorld &world, int serverType = 0, int operationType = 2);
    ~ManagerRun();
    void start(const QVariantMap &operationData = {});
    // The details a restore request carries.
    QVariantMap details(const QVariantMap &operationData = {}) const;

    OperationWorld &w;
    std::shared_ptr<QuarvelUserData> user = std::make_shared<QuarvelUserData>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<QuarvelRestoreManager> manager = std::make_shared<QuarvelRestoreManager>();
    RecordingController controller;
    QString into;

private:
    std::thread mThread;
};

// Backs the files up to the world's service account under the computer "Mac".
void backUpToService(OperationWorld &w, const QStringList &files);
QByteArray contentOf(const QString &path);
// Debian's rsync client over a restore table of an rsync-type account, as the transfer engine runs
// it: the options of the table that rsync itself knows, the list of files, the source and the
// restore location. The account's password is never among them: it goes in RSYNC_PASSWORD alone.
QStringList rsyncClientArguments(const QMap<QString, QString> &table, const QString &listFile,
                                 const QString &source);

// An rsync-type account's server on loopback: Debian's rsync daemon serving the world's
// "rsyncstore" folder behind an stunnel server whose certificate comes from a test authority. The
// engine's tunnel is set to trust that authority, run the installed stunnel and reach the server.
struct RsyncTunnelServer {
    explicit RsyncTunnelServer(OperationWorld &world);
    ~RsyncTunnelServer();

    // Both programs are there (scripts/setup installs them).
    bool installed() const { return !rsync.isEmpty() && !stunnel.isEmpty(); }
    // Fills the store with the files (paths below it) and starts both servers; failures are the
    // test's fatal failures.
    void start(const char *authorityName, const QList<QPair<QString, QByteArray>> &files);
    // The same with a store that takes uploads (a backup's server).
    void startWritable(const char *authorityName, const QList<QPair<QString, QByteArray>> &files);
    // Stops the engine's tunnel and both servers.
    void stop();
    QString path(const QString &relative) const { return w.root() + QLatin1Char('/') + relative; }

    OperationWorld &w;
    QString rsync;
    QString stunnel;
    TestCertificates::Authority authority;
    RsyncDaemon daemon;
    QProcess server;
    quint16 serverPort = 0;
    bool writable = false;
};
