// A restore asked for as the windowed application asks: through the coordinator, the restore
// controller and the restore manager, with the real transfer engine and the stand-in service.
#include "tests/engine/restore/RestoreTestSupport.h"

#include "engine/operations/QuarvelInteractiveRestoreOperationController.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationManagerFactory.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationEnginesController.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct RestoreEndToEnd : testing::Test {
    OperationWorld w{true};

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        // The account's storage port is the stand-in service's.
        ASSERT_TRUE(
            PropertyList::write(w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                                QVariantMap{{QStringLiteral("vornsrvrport"), QString::number(w.h.port())}}));
        w.accountPath(QStringLiteral("UserDetailsPath"));
    }
    void TearDown() override { QuarvelRestoreManager::setFilesCreatorFactory(nullptr); }

    // Files under the test's data folder, backed up to the service; their paths.
    QStringList backUp(const QStringList &names)
    {
        QStringList sources;
        for (int i = 0; i < names.size(); ++i) {
            const QString path = w.root() + QStringLiteral("/data/") + names.at(i);
            writeTextFile(path, names.at(i).toUtf8() + QByteArray(5000 * (i + 1), char(i * 37)));
            sources << path;
        }
        backUpToService(w, sources);
        return sources;
    }

    // The restore manager of the programs, with the waits of the engine runs shortened, over one
    // list of `listed`.
    void useRestoreManagerListing(const QStringList &listed)
    {
        installRestoreManager();
        ASSERT_TRUE(std::dynamic_pointer_cast<QuarvelRestoreManager>(
            QuarvelOperationManagerFactory::make(QuarvelOperationManagerFactory::Kind::Restore)));
        QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore, [] {
            auto manager = std::make_shared<QuarvelRestoreManager>();
            manager->enginesController()->setTimings(fastTimings());
            return manager;
        });
        const QString computer = w.computer;
        QuarvelRestoreManager::setFilesCreatorFactory(
            [listed, computer](const QuarvelRestoreManager::ListRequest &r) {
                return std::make_shared<ScriptedListCreator>(
                    r, QList<ScriptedListCreator::Step>{
                           [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); },
                           [listed, computer](ScriptedListCreator &c) {
                               c.writeList(0, QLatin1Char('/') + computer, listed);
                           },
                           [](ScriptedListCreator &c) {
                               c.request().delegate->didCompleteFileListCreationWithDetails({});
                           }});
            });
    }

    // Runs the restore into `into` to its end; the completion status the client was told.
    int restoreInto(const QString &into, std::shared_ptr<QuarvelInteractiveRestoreOperationController> &restore)
    {
        LoopbackClient client(w.user, w.profile);
        restore = std::make_shared<QuarvelInteractiveRestoreOperationController>();
        w.coordinator->begin(restore, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), into}}));
        const bool completed = spinUntil([&] { return w.coordinator->completions() == 1; }, 60000);
        EXPECT_TRUE(completed) << contentOf(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath")))
                                      .right(6000)
                                      .toStdString();
        if (!completed || !client.waitForProgressType(6))
            return -1;
        EXPECT_EQ(client.progressTypes().count(6), 1);
        int status = -1;
        for (const QVariantMap &message : client.messages())
            if (message.value(QStringLiteral("progressType")).toInt() == 6)
                status = message.value(QStringLiteral("operationData"))
                             .toMap()
                             .value(QStringLiteral("completionStatus"))
                             .toInt();
        return status;
    }

    // The text of the one session log of a restore.
    QString sessionLog() const
    {
        const QFileInfoList logs = QDir(w.home() + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/Restore"))
                                       .entryInfoList({QStringLiteral("*[0-9]")}, QDir::Files, QDir::Time);
        return logs.isEmpty() ? QString() : QString::fromUtf8(contentOf(logs.first().filePath()));
    }
};

} // namespace

TEST_F(RestoreEndToEnd, BringsFilesWithAwkwardNamesBackIntoANewFolderByteForByte)
{
    const QStringList sources =
        backUp({QStringLiteral("plain.txt"), QStringLiteral("with space/two words.txt"),
                QStringLiteral("quotes/\"double\" and 'single'.txt"),
                QStringLiteral("accents/\u00e9t\u00e9 \u00fcber \u65e5\u672c.txt")});
    useRestoreManagerListing(sources);
    const QString into = w.root() + QStringLiteral("/restored here");
    ASSERT_FALSE(QFileInfo::exists(into));
    std::shared_ptr<QuarvelInteractiveRestoreOperationController> restore;
    EXPECT_EQ(restoreInto(into, restore), 0);
    for (const QString &file : std::as_const(sources))
        EXPECT_TRUE(contentOf(into + file) == contentOf(file)) << qPrintable(file);
    EXPECT_EQ(restore->logsManager()->logsDataModel()->status(), QStringLiteral("Success"));
}

// The transfer engine ends in order, without a word, before it has gone through its list: the
// files it never reported did not come back, and the restore says so for each of them by name.
TEST_F(RestoreEndToEnd, FilesTheTransferEngineNeverReportedFailTheRestoreByName)
{
    const QStringList sources =
        backUp({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
    w.h.addFault({{"op", "download-stat"}, {"path", "two.txt"}, {"action", "engine-error"}, {"text", ""},
                  {"exit", 0}, {"count", 0}});
    useRestoreManagerListing(sources);
    const QString into = w.root() + QStringLiteral("/restored");
    std::shared_ptr<QuarvelInteractiveRestoreOperationController> restore;
    EXPECT_NE(restoreInto(into, restore), 0);
    EXPECT_EQ(contentOf(into + sources.at(0)), contentOf(sources.at(0)));
    EXPECT_FALSE(QFileInfo::exists(into + sources.at(1)));
    EXPECT_EQ(restore->logsManager()->logsDataModel()->status(), QStringLiteral("Failure"));
    const QString log = sessionLog();
    EXPECT_FALSE(log.contains(QStringLiteral("completed successfully"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("Restore operation failed."))) << qPrintable(log);
    for (const QString &missing : {sources.at(1), sources.at(2)})
        EXPECT_TRUE(log.contains(missing)) << qPrintable(missing) << "\n" << qPrintable(log);
    EXPECT_FALSE(log.contains(QStringLiteral("[") + sources.at(0) + QStringLiteral("]"))) << qPrintable(log);
}
