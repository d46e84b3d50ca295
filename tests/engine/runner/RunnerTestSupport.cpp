#include "tests/engine/runner/RunnerTestSupport.h"

#include "tests/support/TestFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/platform/PropertyList.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

QuarvelEngineTimings fastTimings()
{
    using std::chrono::milliseconds;
    QuarvelEngineTimings t;
    t.readInterval = milliseconds(50);
    t.settlePause = milliseconds(10);
    t.completionPause = milliseconds(10);
    t.retryWait = milliseconds(30);
    t.sslFallbackPause = milliseconds(30);
    t.slowDownPause = milliseconds(5);
    t.linkSlowDownPause = milliseconds(5);
    t.syncFilePause = milliseconds(0);
    return t;
}

QString buildBinary(const QString &name)
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/") + name;
}

namespace {
QVariantMap bundleOverrides()
{
    return {{QStringLiteral("ExecuterPathVorn"), buildBinary(QStringLiteral("qvornutil"))},
            {QStringLiteral("ExecuterPathDedupVorn"), buildBinary(QStringLiteral("qvornutil-dedup"))}};
}
} // namespace

RunnerBundle::RunnerBundle() : bundle(MainBundle::Application::Engine, bundleOverrides())
{
    // Profiles are looked up in the fixture's own folder, never in the machine's account database.
    QVariantMap table = bundle.table();
    table.insert(QStringLiteral("ProfileHomeFolderPath"), bundle.root() + QStringLiteral("/homes/%@"));
    EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    // The engine's traces land in the fixture, where a failing test can show them.
    QDir().mkpath(QFileInfo(bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath"))).absolutePath());
}

QString currentUserName()
{
    const struct passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString RunnerBundle::homeOfProfile(const QString &profile) const
{
    return bundle.root() + QStringLiteral("/homes/") + profile;
}

FakeManager::FakeManager()
{
    data->setOperationNameForTrace(QStringLiteral("OnlineBackup"));
}

void FakeManager::enginesControllerDidCompleteAllEnginesProcessing()
{
    data->setEnginesProcessingState(2);
    std::lock_guard lock(mLock);
    ++mCompletions;
    mChanged.notify_all();
}

bool FakeManager::shouldCompleteEngineProcessing()
{
    const qint32 state = data->operationCurrentState();
    return data->engineFileCreationState() == QuarvelOperationDataModel::ListsComplete ||
           state == QuarvelOperationDataModel::Cancelled || state == QuarvelOperationDataModel::Failed;
}

bool FakeManager::shouldContinueEngineProcessing()
{
    const qint32 state = data->operationCurrentState();
    return state != QuarvelOperationDataModel::Cancelled && state != QuarvelOperationDataModel::Failed;
}

void FakeManager::enginesControllerCouldNotWriteRunFile(const QString &reason)
{
    std::lock_guard lock(mLock);
    ++mStops;
    data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
    mStopText = reason;
    mChanged.notify_all();
}

void FakeManager::stopBackupAsEngineExceededRetryLimit()
{
    {
        std::lock_guard lock(mLock);
        ++mStops;
        if (data->operationCurrentState() != QuarvelOperationDataModel::Running)
            return;
        data->setOperationCurrentState(QuarvelOperationDataModel::Failed);
        mStopText = QStringLiteral("Connection Failed. Unable to connect to the server. Try later");
        mChanged.notify_all();
    }
    if (pool)
        pool->killEngineOperations();
}

void FakeManager::disableSSLAndKillSSLExe()
{
    std::lock_guard lock(mLock);
    ++mSslSwitches;
}

void FakeManager::engineDidReceiveErrorForFileData(const QuarvelOperationErrorDataModel &record,
                                                   const QuarvelEngineDetails &details)
{
    std::lock_guard lock(mLock);
    mErrors.append({record, details.engineNumber});
    mChanged.notify_all();
}

void FakeManager::engineDidCompleteProcessingwithEngineDetails(const QuarvelEngineDetails &details)
{
    std::lock_guard lock(mLock);
    mEngineEnds.append(details);
    mEvents.append({Event::EngineCompleted, QString(), details.engineNumber});
    mChanged.notify_all();
}

void FakeManager::engineDidRecieveProgressForFileData(const QuarvelProgressMessage &progress,
                                                      const QuarvelEngineDetails &details)
{
    const QuarvelCoreOperationProgressModel &model = *progress.progressData;
    std::lock_guard lock(mLock);
    mProgress.append({model.filename(), details.engineNumber, details.syncFile, model.fileTransferedStatus(),
                      model.tansferMode(), model.soft_link()});
    if (details.syncFile)
        mEvents.append({Event::FileReported, model.filename(), details.engineNumber});
    mChanged.notify_all();
}

void FakeManager::engineIsWaiting(std::chrono::seconds quiet, const QuarvelEngineDetails &details)
{
    std::lock_guard lock(mLock);
    // The quiet seconds ride in the path, so a test can read how long the engine had been silent.
    mEvents.append({Event::EngineWaiting, QString::number(quiet.count()), details.engineNumber});
    mChanged.notify_all();
}

void FakeManager::reAdjustConsideredFilesCount(const QuarvelCountCorrection &correction)
{
    std::lock_guard lock(mLock);
    mCorrections.append(correction);
}

void FakeManager::shouldSendToCollectLinkFailedDetails(const QuarvelFailedLinkEntries &entries)
{
    std::lock_guard lock(mLock);
    mFailedLinks.append(entries);
    mChanged.notify_all();
}

bool FakeManager::waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mLock);
    // Re-checked at least every 20 ms: some conditions look at the pool, which does not notify us.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        lock.unlock();
        const bool met = condition();
        lock.lock();
        if (met)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        mChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool FakeManager::waitForCompletion(std::chrono::milliseconds timeout)
{
    return waitFor([this] { return completions() > 0; }, timeout);
}

int FakeManager::completions() const
{
    std::lock_guard lock(mLock);
    return mCompletions;
}

int FakeManager::stops() const
{
    std::lock_guard lock(mLock);
    return mStops;
}

int FakeManager::sslSwitches() const
{
    std::lock_guard lock(mLock);
    return mSslSwitches;
}

QString FakeManager::stopText() const
{
    std::lock_guard lock(mLock);
    return mStopText;
}

QList<FakeManager::Progress> FakeManager::progress() const
{
    std::lock_guard lock(mLock);
    return mProgress;
}

QList<FakeManager::Error> FakeManager::errors() const
{
    std::lock_guard lock(mLock);
    return mErrors;
}

QList<QuarvelEngineDetails> FakeManager::engineEnds() const
{
    std::lock_guard lock(mLock);
    return mEngineEnds;
}

QList<FakeManager::Event> FakeManager::events() const
{
    std::lock_guard lock(mLock);
    return mEvents;
}

QList<QuarvelCountCorrection> FakeManager::corrections() const
{
    std::lock_guard lock(mLock);
    return mCorrections;
}

QuarvelFailedLinkEntries FakeManager::failedLinks() const
{
    std::lock_guard lock(mLock);
    return mFailedLinks;
}

std::shared_ptr<QuarvelOperationDataModel> FakeManager::operationData() const
{
    std::lock_guard lock(mReadsLock);
    mDataReads.append(std::chrono::system_clock::now());
    return data;
}

QList<std::chrono::system_clock::time_point> FakeManager::dataReads() const
{
    std::lock_guard lock(mReadsLock);
    return mDataReads;
}

QStringList FakeManager::finishedFiles() const
{
    QStringList files;
    for (const Progress &p : progress())
        if (p.syncFile)
            files.append(p.path);
    return files;
}

std::unique_ptr<QuarvelCoreOperationEnginesController> makePool(FakeManager &manager,
                                                                const QString &operationFolder,
                                                                qint64 engines,
                                                                const QMap<QString, QString> &arguments)
{
    auto pool = std::make_unique<QuarvelCoreOperationEnginesController>();
    pool->setTimings(fastTimings());
    pool->setOperationData(manager.data);
    pool->setDelegate(&manager);
    pool->setNumberOfEngines(engines);
    pool->initialize();
    pool->setPathForOperationFolder(operationFolder);
    pool->setEngineInputFileName(QStringLiteral("File"));
    pool->setEngineArguments(arguments);
    manager.pool = pool.get();
    return pool;
}

QString engineEncoded(const QString &plain)
{
    return QStringLiteral("QVE1") + QString::fromLatin1(plain.toUtf8().toBase64());
}

void writeTextFile(const QString &path, const QByteArray &content)
{
    TestFiles::write(path, content);
}

QString readTextFile(const QString &path)
{
    return QString::fromUtf8(TestFiles::read(path));
}
