// A backup and a restore driven from their details through the controllers, the managers and the
// engine pool to the stand-in service, as the applications see them on the local link.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelCoreOperationManagerProtocols.h"
#include "engine/operations/QuarvelEngineInputFilesCreator.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"
#include "engine/operations/QuarvelIntercativeBackupOperationController.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

// Waits on the manager's counters from a list creator's or manager's thread.
bool waitForFinishedFiles(const QuarvelCoreOperationManager &manager, quint64 count)
{
    for (int i = 0; i < 3000; ++i) {
        const QuarvelCoreOperationStatsModel stats = manager.progressStatsModel();
        if (stats.fileCountSuccessForEngine() + stats.fileCountSyncForEngine() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The argument table of a backup to the stand-in service; the part of the engine that builds the
// real one is not ours.
QMap<QString, QString> serviceTable(QuarvelCoreOperationManager &manager, QuarvelEngineSecretFiles &secrets,
                                    quint16 port)
{
    return {{key("cluPath"), buildBinary(QStringLiteral("qvornutil"))},
            {key("--relative"), QStringLiteral("--relative")},
            {key("--xml-output"), QStringLiteral("--xml-output")},
            {key("--encode"), QStringLiteral("--encode")},
            {key("--timeout=%d"), QStringLiteral("--timeout=20")},
            {key("--password-file=%@"), secrets.passwordFileArgument(manager.userObject()->encodedPwd())},
            {key("--bw-file=%@"), QStringLiteral("--bw-file=") + manager.bandwidthThrottleEngineFilePath()},
            {key("--chk-cancel=%@"), QStringLiteral("--chk-cancel=") + manager.cancelFilePath()},
            {key("--port="), QStringLiteral("--port=%1").arg(port)}};
}

class TestEnumerateManager : public QuarvelEnumerateBackupManager {
public:
    explicit TestEnumerateManager(quint16 port) : mPort(port) {}
    void setBackupArguments() override
    {
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(pathForOperationFolder());
        QMap<QString, QString> table = serviceTable(*this, *mSecrets, mPort);
        table.insert(key("/"), QStringLiteral("/"));
        table.insert(key("userAtServer"),
                     QStringLiteral("%1@127.0.0.1::home/%2")
                         .arg(userObject()->userName(), operationData()->destinationForEngine()));
        setOpEngineArguments(table);
        enginesController()->setTimings(fastTimings());
    }

private:
    quint16 mPort;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
};

// Lists the set's files into one list a little after the start and declares the lists complete once
// the engine has reported them.
class TestListCreator : public QuarvelEngineInputFilesCreator {
public:
    explicit TestListCreator(const QuarvelEnumerateBackupManager::ListRequest &request) : mRequest(request) {}
    ~TestListCreator() override
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    void startProcessFileCreation() override
    {
        mThread = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            QStringList files;
            quint64 bytes = 0;
            for (const QString &path : std::as_const(mRequest.set)) {
                files << path;
                bytes += quint64(QFileInfo(path).size());
            }
            writeTextFile(mRequest.operationFolder + QStringLiteral("File_0"),
                          files.join(QLatin1Char('\n')).toUtf8());
            auto *manager = dynamic_cast<QuarvelCoreOperationManager *>(mRequest.delegate);
            mRequest.delegate->didCreateFileWithIndex(
                0,
                {{QStringLiteral("totalFilesConsidered"), quint64(files.size())},
                 {QStringLiteral("totalFileSizeConsidered"), bytes}},
                QStringLiteral("File"));
            if (!mStop && waitForFinishedFiles(*manager, quint64(files.size())))
                mRequest.delegate->didCompleteFileListCreationWithDetails({});
        });
    }
    void stopProcessFileCreation() override { mStop = true; }

private:
    QuarvelEnumerateBackupManager::ListRequest mRequest;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// A restore of the files of one list, in the way of the restore road: its own part of the engine
// builds the real one.
class TestRestoreManager : public QuarvelCoreOperationManager {
public:
    TestRestoreManager(quint16 port, QStringList files) : mPort(port), mFiles(std::move(files)) {}
    ~TestRestoreManager() override
    {
        if (mWorker.joinable())
            mWorker.join();
    }
    QString getUserAtServerArgument() override
    {
        return userObject()->userName() + QStringLiteral("@127.0.0.1::home");
    }

    void startOperationExecutionWithDetails(const CoreOperationRequest &details) override
    {
        setOperationDataWithDetails(details);
        controllerDelegate()->operationDidStart();
        if (!shouldContinueOperation()) {
            completeOperation();
            return;
        }
        mSecrets = std::make_unique<QuarvelEngineSecretFiles>(pathForOperationFolder());
        QMap<QString, QString> table = serviceTable(*this, *mSecrets, mPort);
        table.insert(key("restoreLocation"), operationData()->restoreDestinationPath());
        setOpEngineArguments(table);
        QuarvelCoreOperationEnginesController *pool = enginesController();
        pool->setTimings(fastTimings());
        pool->setOperationData(operationData());
        pool->setDelegate(this);
        pool->setNumberOfEngines(numberOfEngines());
        pool->initialize();
        pool->setPathForOperationFolder(pathForOperationFolder());
        pool->setEngineInputFileName(QStringLiteral("File"));
        pool->setEngineArguments(table);

        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        writeTextFile(pathForOperationFolder() + QStringLiteral("File_0"),
                      (QStringLiteral("/Mac\n") + mFiles.join(QLatin1Char('\n'))).toUtf8());
        updateStats([&](QuarvelCoreOperationStatsModel &stats) {
            stats.setFileCountConsideredForEngine(quint64(mFiles.size()));
        });
        pool->setTotalEnginefileIndex(0);
        pool->startEngineForInputFileIndex(0);
        if (!waitForFinishedFiles(*this, quint64(mFiles.size())))
            return;
        operationData()->setEngineFileCreationState(QuarvelOperationDataModel::ListsComplete);
        controllerDelegate()->operationDidCompleteEngineFileGeneration();
        if (pool->didAllEnginesCompletedProcessingAndWaiting())
            enginesControllerDidCompleteAllEnginesProcessing();
    }

protected:
    void completeOperation() override
    {
        if (mDone.exchange(true))
            return;
        const qint32 state = operationData()->operationCurrentState();
        if (state != QuarvelOperationDataModel::Cancelled && state != QuarvelOperationDataModel::Failed)
            operationData()->setOperationCurrentState(QuarvelOperationDataModel::Completing);
        updateControllerWithOperationCompletion();
    }

private:
    quint16 mPort;
    QStringList mFiles;
    std::unique_ptr<QuarvelEngineSecretFiles> mSecrets;
    std::thread mWorker;
    std::atomic<bool> mDone{false};
};

struct OperationRoad : testing::Test {
    OperationWorld w{true};
    QStringList sources;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        w.accountPath(QStringLiteral("UserDetailsPath")); // the account's machine-wide folder
        for (int i = 0; i < 2; ++i) {
            const QString path = w.root() + QStringLiteral("/data/file%1.txt").arg(i);
            writeTextFile(path, QStringLiteral("content of file %1\n").arg(i).repeated(50).toUtf8());
            sources << path;
        }
        w.writeBackupSet(sources);
        // The online backup walks the set.
        ASSERT_TRUE(
            PropertyList::write(w.profilePath(QStringLiteral("UserStatusForDedup")),
                                QVariantMap{{QStringLiteral("EnumerationStatus"), QStringLiteral("0")}}));
        const quint16 port = w.h.port();
        QuarvelOperationManagerFactory::setFactory(
            QuarvelOperationManagerFactory::Kind::EnumerateBackup,
            [port] { return std::make_shared<TestEnumerateManager>(port); });
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(
            [](const QuarvelEnumerateBackupManager::ListRequest &request) {
                return std::make_shared<TestListCreator>(request);
            });
        const QStringList files = sources;
        QuarvelOperationManagerFactory::setFactory(
            QuarvelOperationManagerFactory::Kind::Restore,
            [port, files] { return std::make_shared<TestRestoreManager>(port, files); });
    }
    // The factories are the process's: the next test gets the engine's own managers again.
    void TearDown() override
    {
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::EnumerateBackup, nullptr);
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore, nullptr);
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr);
    }

    // The progress types in arrival order, repeats of file progress folded into one.
    static QList<int> folded(const QList<int> &types)
    {
        QList<int> out;
        for (int t : types)
            if (out.isEmpty() || out.last() != t)
                out << t;
        return out;
    }

    // Sign-in details are read only when the profile's user owns them.
    static void giveToNobody(const QString &path)
    {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_TRUE(nobody);
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    static QVariantMap completionOf(LoopbackClient &client)
    {
        for (const QVariantMap &message : client.messages())
            if (message.value(QStringLiteral("progressType")).toInt() == 6)
                return message;
        return {};
    }
};
} // namespace

TEST_F(OperationRoad, BackupThenRestoreReachTheApplicationsInOrder)
{
    LoopbackClient client(w.user, w.profile);

    auto backup = std::make_shared<QuarvelIntercativeBackupOperationController>();
    w.coordinator->begin(backup, w.details(0, 0));
    ASSERT_TRUE(client.waitForProgressType(6));
    ASSERT_TRUE(spinUntil([&] { return w.coordinator->completions() == 1; }));
    EXPECT_EQ(folded(client.progressTypes()), QList<int>({0, 1, 2, 6}));

    const QVariantMap done = completionOf(client);
    EXPECT_EQ(done.value(QStringLiteral("userName")).toString(), w.user);
    EXPECT_EQ(done.value(QStringLiteral("profileName")).toString(), w.profile);
    const QVariantMap data = done.value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), 0);
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toString(), QStringLiteral("2"));
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")).toString(), QStringLiteral("2"));
    EXPECT_FALSE(data.contains(QStringLiteral("errorData")));
    EXPECT_EQ(data.value(QStringLiteral("shouldShowDisplaySummary")).toString(), QStringLiteral("1"));
    for (const QVariantMap &message : client.messages()) {
        if (message.value(QStringLiteral("progressType")).toInt() == 1) {
            EXPECT_TRUE(message.value(QStringLiteral("operationData"))
                            .toMap()
                            .contains(QStringLiteral("progressData")));
        }
    }

    // The logs of the run: the detail log lists both files, the day file holds its record.
    QuarvelOperationLogsController *logs = backup->logsManager();
    EXPECT_EQ(logs->logsDataModel()->status(), QStringLiteral("Success"));
    QFile detail(logs->logsDataModel()->pathForDetailsLogFile());
    ASSERT_TRUE(detail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(detail.readAll());
    for (const QString &file : std::as_const(sources))
        EXPECT_TRUE(text.contains(QStringLiteral("File: ") + file)) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Backup operation completed successfully.")));
    EXPECT_EQ(QFileInfo(detail.fileName()).permissions() & (QFile::WriteOther | QFile::WriteGroup), 0);
    EXPECT_TRUE(QFileInfo::exists(logs->logXmlFilePath()));
    EXPECT_TRUE(w.coordinator->daemon->calls().contains(
        QStringLiteral("notify bckp %1 %2 %3").arg(sources.join(QLatin1Char(',')), w.user, w.profile)));
    // The transferred bytes were booked into the quota record.
    EXPECT_TRUE(PropertyList::readDictionary(w.accountPath(QStringLiteral("UserDetailsPath")))
                    .contains(QStringLiteral("USEDQUOTASIZE")));

    // The restore brings both files back into a new folder.
    const QString into = w.root() + QStringLiteral("/restored");
    auto restore = std::make_shared<QuarvelInteractiveRestoreOperationController>();
    const int before = int(client.messages().size());
    w.coordinator->begin(restore, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), into}}));
    ASSERT_TRUE(spinUntil([&] { return w.coordinator->completions() == 2; }, 60000));
    ASSERT_TRUE(spinUntil([&] { return client.progressTypes().count(6) == 2; }));
    QList<int> restoreTypes;
    const QList<QVariantMap> all = client.messages();
    for (qsizetype i = before; i < all.size(); ++i)
        restoreTypes << all.at(i).value(QStringLiteral("progressType")).toInt();
    EXPECT_EQ(folded(restoreTypes), QList<int>({0, 1, 2, 6}));
    EXPECT_EQ(all.last()
                  .value(QStringLiteral("operationData"))
                  .toMap()
                  .value(QStringLiteral("completionStatus"))
                  .toInt(),
              0);
    for (const QString &file : std::as_const(sources))
        EXPECT_EQ(readTextFile(into + file), readTextFile(file)) << qPrintable(file);
    EXPECT_EQ(restore->logsManager()->logsDataModel()->status(), QStringLiteral("Success"));
}

TEST_F(OperationRoad, ARestoreIntoAPlaceTheUserMayNotWriteFailsBeforeAnyEngineRuns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the sign-in details to the user nobody";
    // The fixture's folders are its runner's alone: another account may not write there.
    w.profile = QStringLiteral("nobody");
    QDir().mkpath(w.home());
    w.writeSignIn();
    giveToNobody(w.profilePath(QStringLiteral("LoginDetailsFilePath")));
    LoopbackClient client(w.user, w.profile);
    const QString into = w.root() + QStringLiteral("/restored");
    auto restore = std::make_shared<QuarvelInteractiveRestoreOperationController>();
    w.coordinator->begin(restore, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), into}}));
    ASSERT_TRUE(client.waitForProgressType(6));
    const QVariantMap data = completionOf(client).value(QStringLiteral("operationData")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), 1);
    EXPECT_TRUE(data.value(QStringLiteral("statsData"))
                    .toMap()
                    .value(QStringLiteral("errorString"))
                    .toString()
                    .contains(QStringLiteral("does not have write permission")));
    EXPECT_FALSE(QFileInfo::exists(into));
    EXPECT_TRUE(spinUntil([&] { return w.coordinator->completions() == 1; }));
}
