// A backup of an rsync-type account driven by its manager: the engine pool starts the stand-in
// engine, whose rsync front runs Debian's rsync through the engine's stunnel4 tunnel to an rsync
// daemon behind an stunnel server, all on loopback; then the files come back by a restore.
#include "tests/engine/restore/QuarvelSSLTunnelTestAccess.h"
#include "tests/engine/restore/RestoreTestSupport.h"

#include "tests/support/LoopbackPort.h"
#include "tests/support/TestFiles.h"
#include "engine/operations/QuarvelEnumerateBackupManager.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/QuarvelRestoreManager.h"
#include "engine/operations/QuarvelRsyncBackupManager.h"
#include "engine/operations/QuarvelSSLTunnel.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Lists the given files as the enumeration does: one list of absolute paths, then the end.
class OneListCreator : public QuarvelEngineInputFilesCreator {
public:
    OneListCreator(QuarvelEnumerateBackupManager::ListRequest request, QStringList paths)
        : mRequest(std::move(request)), mPaths(std::move(paths))
    {
    }
    ~OneListCreator() override
    {
        if (mThread.joinable())
            mThread.join();
    }
    void startProcessFileCreation() override
    {
        mThread = std::thread([this] {
            quint64 bytes = 0;
            for (const QString &path : std::as_const(mPaths))
                bytes += quint64(QFileInfo(path).size());
            ASSERT_TRUE(QuarvelOperationFileAccess::writeRunFile(
                mRequest.operationFolder + QStringLiteral("File_0"), mPaths.join(QLatin1Char('\n')).toUtf8(),
                mRequest.profile));
            mRequest.delegate->didCreateFileWithIndex(
                0,
                {{QStringLiteral("totalFilesConsidered"), quint64(mPaths.size())},
                 {QStringLiteral("totalFileSizeConsidered"), bytes}},
                QStringLiteral("File"));
            mRequest.delegate->didCompleteFileListCreationWithDetails({});
        });
    }
    void stopProcessFileCreation() override {}

private:
    QuarvelEnumerateBackupManager::ListRequest mRequest;
    QStringList mPaths;
    std::thread mThread;
};

QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

struct RsyncBackupThroughPool : testing::Test {
    OperationWorld w;
    RsyncTunnelServer rsyncServer{w};
    QStringList paths;

    void SetUp() override
    {
        if (!rsyncServer.installed())
            GTEST_SKIP() << "rsync or stunnel4 is not installed (scripts/setup installs both)";
        ASSERT_NO_FATAL_FAILURE(rsyncServer.startWritable("Rsync backup authority", {}));
        const QStringList names{QStringLiteral("plain.txt"), QStringLiteral("docs/with space.txt"),
                                QStringLiteral("docs/\u00e9t\u00e9 'q' 100%.txt")};
        for (int i = 0; i < names.size(); ++i) {
            const QString path = w.root() + QStringLiteral("/data/") + names.at(i);
            writeTextFile(path, names.at(i).toUtf8() + QByteArray(20000 * (i + 1), char('a' + i)));
            paths << path;
        }
        w.writeSignIn();
        w.writeBackupSet({w.root() + QStringLiteral("/data")});
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(
            [this](const QuarvelEnumerateBackupManager::ListRequest &request) {
                return std::make_shared<OneListCreator>(request, paths);
            });
    }

    void TearDown() override
    {
        QuarvelEnumerateBackupManager::setFilesCreatorFactory(nullptr);
        rsyncServer.stop();
    }

    // The backup as its controller runs it: the manager on a thread of its own.
    void backUp(const std::shared_ptr<QuarvelRsyncBackupManager> &manager,
                EventRecordingController &controller, std::shared_ptr<QuarvelUserData> user)
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        user->setUserName(w.user);
        user->setLoggedUserName(w.user);
        user->setPassword(QStringLiteral("pw"));
        user->setVornServerIP(QStringLiteral("127.0.0.1"));
        user->setMpcName(w.computer);
        user->setServerType(3);
        data->setOperationType(0);
        data->setOperationDetailedType(0);
        data->setServerType(3);
        data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(0));
        manager->setControllerDelegate(&controller);
        manager->setUserObject(user);
        manager->setOperationData(data);
        manager->setProfile(w.profile);
        manager->enginesController()->setTimings(fastTimings());
        QVariantMap details = w.details(0, 0);
        details.insert(QStringLiteral("serverType"), 3);
        std::thread run([manager, details] {
            manager->startOperationExecutionWithDetails(CoreOperationRequest::fromDetails(details));
        });
        run.join();
    }
};

} // namespace

TEST_F(RsyncBackupThroughPool, BacksUpThroughTheTunnelAndTheFilesComeBackByARestore)
{
    auto manager = std::make_shared<QuarvelRsyncBackupManager>();
    EventRecordingController controller;
    auto user = std::make_shared<QuarvelUserData>();
    backUp(manager, controller, user);
    QDeadlineTimer deadline(60000);
    while (!controller.events().join(' ').contains(QStringLiteral("done")) && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(controller.events().join(' ').contains(QStringLiteral("done")))
        << controller.events().join(' ').toStdString() << "\n"
        << controller.statusData()
               .value(QStringLiteral("errorData"))
               .value<QuarvelOperationErrorDataModel>()
               .errorDescription()
               .toStdString();
    EXPECT_TRUE(controller.events().last().startsWith(QStringLiteral("done 0")))
        << controller.events().join(' ').toStdString();
    EXPECT_TRUE(user->isSSL());
    EXPECT_EQ(
        manager->opEngineArguments().value(key("--port=")),
        QStringLiteral("--port=%1").arg(QuarvelSSLTunnel::ports(QuarvelSSLTunnel::Kind::Backup).accept));
    EXPECT_EQ(manager->disableSSLArguments().value(key("--port=")), QStringLiteral("--port=65368"));
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), 0)
        << "the tunnel ends with the engines";
    for (const QString &path : std::as_const(paths))
        EXPECT_TRUE(contentOf(rsyncServer.path(QStringLiteral("rsyncstore")) + path) == contentOf(path))
            << qPrintable(path);

    // And back again, through a new tunnel of the restore.
    QStringList relative;
    for (const QString &path : std::as_const(paths))
        relative << path.mid(1);
    // As an rsync-type account's restore of the whole account lists them: "*" last.
    relative << QStringLiteral("*");
    const QList<ScriptedListCreator::Step> steps{
        [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); },
        [relative](ScriptedListCreator &c) { c.writeList(0, QStringLiteral("/"), relative); },
        [](ScriptedListCreator &c) { c.request().delegate->didCompleteFileListCreationWithDetails({}); }};
    QuarvelRestoreManager::setFilesCreatorFactory([steps](const QuarvelRestoreManager::ListRequest &request) {
        return std::make_shared<ScriptedListCreator>(request, steps);
    });
    ManagerRun restore(w, 3);
    restore.start();
    ASSERT_TRUE(restore.controller.waitForCompletion());
    EXPECT_EQ(restore.controller.status(), 0) << restore.controller.errorText().toStdString();
    for (const QString &path : std::as_const(paths))
        EXPECT_TRUE(contentOf(restore.into + QStringLiteral("/Mac") + path) == contentOf(path))
            << qPrintable(path);
}

TEST_F(RsyncBackupThroughPool, AStoredPlainChoiceStartsNoTunnelAndTheFallbackIsNeverStored)
{
    w.writeEnginePreferences({{QStringLiteral("SKeyL"), false}});
    auto manager = std::make_shared<QuarvelRsyncBackupManager>();
    auto user = std::make_shared<QuarvelUserData>();
    manager->setUserObject(user);
    auto data = std::make_shared<QuarvelOperationDataModel>();
    data->setServerType(3);
    manager->setOperationData(data);
    manager->setProfile(w.profile);
    manager->setArgumentsWhenSSlIsDisabled();
    manager->checkForSSL();
    EXPECT_FALSE(user->isSSL());
    EXPECT_EQ(user->port(), QStringLiteral("--port=65368"));
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), 0);

    // With the preference gone the tunnel is used; the fallback stops it and stores nothing.
    w.writeEnginePreferences({});
    manager->checkForSSL();
    EXPECT_TRUE(user->isSSL());
    EXPECT_GT(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), 0);
    manager->disableSSLAndKillSSLExe();
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), 0);
    EXPECT_FALSE(
        PropertyList::readDictionary(w.world.bundle.pathForKey(QStringLiteral("DeamonPreferencePath")))
            .contains(QStringLiteral("SKeyL")));
}

TEST_F(RsyncBackupThroughPool, ARestoreOfTheAccountStartsItsOwnTunnelAndLeavesTheBackupsRunning)
{
    // A backup and a restore of one account run at the same time: each has its own tunnel.
    const auto prepare = [this](const std::shared_ptr<QuarvelCoreOperationManager> &manager, int type) {
        auto user = std::make_shared<QuarvelUserData>();
        user->setVornServerIP(QStringLiteral("127.0.0.1"));
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationType(type);
        data->setServerType(3);
        manager->setUserObject(user);
        manager->setOperationData(data);
        manager->setProfile(w.profile);
        return user;
    };
    auto backup = std::make_shared<QuarvelRsyncBackupManager>();
    const auto backupUser = prepare(backup, 0);
    backup->checkForSSL();
    ASSERT_TRUE(backupUser->isSSL());
    const qint64 backupTunnel = QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup);
    ASSERT_GT(backupTunnel, 0);

    auto restore = std::make_shared<QuarvelRestoreManager>();
    const auto restoreUser = prepare(restore, 2);
    restore->checkForSSL();
    ASSERT_TRUE(restoreUser->isSSL());
    EXPECT_GT(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Restore), 0);
    EXPECT_NE(restoreUser->port(), backupUser->port());
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), backupTunnel)
        << "the restore's tunnel left the backup's alone";
    EXPECT_TRUE(LoopbackPort::accepts(QuarvelSSLTunnel::ports().accept));

    // The restore's end stops its own tunnel only.
    restore->cleanExecutables();
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Restore), 0);
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), backupTunnel);
    backup->cleanExecutables();
    EXPECT_EQ(QuarvelSSLTunnelTestAccess::runningProcessId(QuarvelSSLTunnel::Kind::Backup), 0);
}
