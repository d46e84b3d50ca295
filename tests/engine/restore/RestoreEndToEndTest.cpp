// A restore asked for as the windowed application asks: through the coordinator, the restore
// controller and the restore manager, with the real transfer engine and the stand-in service.
#include "RestoreTestSupport.h"

#include "operations/QuarvelInteractiveRestoreOperationController.h"
#include "operations/QuarvelLogsDataModel.h"
#include "operations/QuarvelOperationLogsController.h"
#include "operations/QuarvelOperationManagerFactory.h"
#include "platform/PropertyList.h"
#include "runner/QuarvelCoreOperationEnginesController.h"
#include "platform/ZPLocalizedString.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(RestoreEndToEnd, BringsFilesWithAwkwardNamesBackIntoANewFolderByteForByte)
{
    OperationWorld w{true};
    ASSERT_TRUE(w.serviceStarted);
    w.writeSignIn();
    // The account's storage port is the stand-in service's.
    ASSERT_TRUE(
        PropertyList::write(w.home() + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                            QVariantMap{{QStringLiteral("vornsrvrport"), QString::number(w.h.port())}}));
    w.accountPath(QStringLiteral("UserDetailsPath"));
    QStringList sources;
    const QStringList names{QStringLiteral("plain.txt"), QStringLiteral("with space/two words.txt"),
                            QStringLiteral("quotes/\"double\" and 'single'.txt"),
                            QStringLiteral("accents/\u00e9t\u00e9 \u00fcber \u65e5\u672c.txt")};
    for (int i = 0; i < names.size(); ++i) {
        const QString path = w.root() + QStringLiteral("/data/") + names.at(i);
        writeTextFile(path, names.at(i).toUtf8() + QByteArray(5000 * (i + 1), char(i * 37)));
        sources << path;
    }
    backUpToService(w, sources);

    installRestoreManager();
    ASSERT_TRUE(std::dynamic_pointer_cast<QuarvelRestoreManager>(
        QuarvelOperationManagerFactory::make(QuarvelOperationManagerFactory::Kind::Restore)));
    // The same manager, with the waits of the engine runs shortened.
    QuarvelOperationManagerFactory::setFactory(QuarvelOperationManagerFactory::Kind::Restore, [] {
        auto manager = std::make_shared<QuarvelRestoreManager>();
        manager->enginesController()->setTimings(fastTimings());
        return manager;
    });
    const QString computer = w.computer;
    QuarvelRestoreManager::setFilesCreatorFactory(
        [sources, computer](const QuarvelRestoreManager::ListRequest &r) {
            return std::make_shared<ScriptedListCreator>(
                r, QList<ScriptedListCreator::Step>{
                       [](ScriptedListCreator &c) { c.request().delegate->didStartEngineFileCreation(); },
                       [sources, computer](ScriptedListCreator &c) {
                           c.writeList(0, QLatin1Char('/') + computer, sources);
                       },
                       [](ScriptedListCreator &c) {
                           c.request().delegate->didCompleteFileListCreationWithDetails({});
                       }});
        });

    LoopbackClient client(w.user, w.profile);
    const QString into = w.root() + QStringLiteral("/restored here");
    ASSERT_FALSE(QFileInfo::exists(into));
    auto restore = std::make_shared<QuarvelInteractiveRestoreOperationController>();
    w.coordinator->begin(restore, w.details(2, 2, 0, {{QStringLiteral("restoreLocation"), into}}));
    const bool completed = spinUntil([&] { return w.coordinator->completions() == 1; }, 60000);
    ASSERT_TRUE(completed) << contentOf(w.world.bundle.pathForKey(QStringLiteral("InteractiveTraceFilePath")))
                                  .right(6000)
                                  .toStdString();
    ASSERT_TRUE(client.waitForProgressType(6));
    EXPECT_EQ(client.progressTypes().count(6), 1);
    for (const QVariantMap &message : client.messages())
        if (message.value(QStringLiteral("progressType")).toInt() == 6) {
            EXPECT_EQ(message.value(QStringLiteral("operationData"))
                          .toMap()
                          .value(QStringLiteral("completionStatus"))
                          .toInt(),
                      0)
                << QVariant(message).toString().toStdString();
        }
    for (const QString &file : std::as_const(sources))
        EXPECT_TRUE(contentOf(into + file) == contentOf(file)) << qPrintable(file);
    EXPECT_EQ(restore->logsManager()->logsDataModel()->status(), QStringLiteral("Success"));
    QuarvelRestoreManager::setFilesCreatorFactory(nullptr);
}
