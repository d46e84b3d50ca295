// The shell's decision to start the continuous backup of a dedup account whose merges marked rows.
#include "engine/foundation/ProfileAccountFiles.h"
#include "tests/engine/operations/CoordinatorTestSupport.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StringFormat.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/VornCDPBackupController.h"
#include "engine/foundation/UserDS.h"
#include "engine/shell/ContinuousBackupRoute.h"
#include "engine/shell/CoreOperations.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

using namespace coordinatortest;

namespace {

class ContinuousBackupRoute : public CoordinatorTest {
protected:
    ContinuousBackupRoute()
    {
        installCoreOperations(controller);
        controller.setVornCDPBackupController(
            std::make_shared<VornCDPBackupController>(VornCDPBackupController::Services{}));
        UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, user);
        UserDS::userDsObject()->setDatabaseControllerFactory([](const QString &u, const QString &p, bool dedup) {
            DataBaseController::AccountServices services;
            services.homeFolder = SystemLocations::homeDirectoryForProfile(p);
            services.typeOfUser = [] { return AccountType::DedupDBFetch; };
            services.currentMPCName = [] { return QStringLiteral("Mac"); };
            auto database = std::make_shared<DataBaseController>(u, p, services);
            EXPECT_TRUE(database->initializeMainDataBase(dedup));
            return database;
        });
    }
    ~ContinuousBackupRoute() override
    {
        UserDS::userDsObject()->setDatabaseControllerFactory(nullptr);
        UserDS::userDsObject()->setUserType(AccountType::Plain, user);
    }
    void writeSettings(const QVariantMap &settings) const
    {
        const QString path = ProfileAccountFiles::path("CDPFilePath", profile, user);
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(PropertyList::write(path, settings));
    }
    // A row the merges marked for the continuous backup.
    void markRow() const
    {
        ASSERT_TRUE(QDir().mkpath(homeOf(profile) + "/data"));
        const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
        ASSERT_TRUE(database);
        const DataBaseController::FileRow file{homeOf(profile) + "/data/a.txt", QStringLiteral("01-02-2025 10:00:00"), 3,
                                               false};
        ASSERT_TRUE(database->addFilestoDBWithFilePathDetails({file}, profile, "Online"));
        database->qbdbq()->inDatabase(
            [](QBDatabase *db) { EXPECT_TRUE(db->executeUpdate("UPDATE zpfile SET CDP_CONSIDERED = 1")); });
        ASSERT_TRUE(database->checkCDPChangesAvailablity(profile, "Online"));
    }

    ZazivurAvevezController controller;
    QString user = QStringLiteral("carol");
    // The database's files belong to the profile's user: the user running the tests.
    QString profile = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
};

} // namespace

TEST_F(ContinuousBackupRoute, StartsOnlyWhenTheSettingsTheRowsAndTheAccountsOperationsAllow)
{
    const auto started = [&](const QVariantMap &settings, bool fromTimer) {
        writeSettings(settings);
        const int before = log.count();
        initiateCDPBackup(controller, user, profile, fromTimer);
        QCoreApplication::processEvents(); // the start is queued on the engine's thread
        const auto made = log.count() > before ? log.at(before) : nullptr;
        if (made)
            made->complete();
        EXPECT_TRUE(pumpUntil(
            [&] { return coordinator()->currentOperationDetailsForUser(user, 0, profile).isEmpty(); }));
        return bool(made);
    };
    // With no change marked yet, only the merge's real-time call starts: the timer of a period
    // asks the journal first.
    EXPECT_FALSE(started({{"Enabled", 1}, {"Frequency", 5}, {"Username", "carol"}}, true));
    EXPECT_TRUE(started({{"Enabled", 1}, {"Frequency", 1}, {"Username", "carol"}}, false));
    // Nothing starts without the engine's continuous-backup controller.
    const auto cdp = controller.vornCDPBackupController();
    controller.setVornCDPBackupController(nullptr);
    EXPECT_FALSE(started({{"Enabled", 1}, {"Frequency", 1}, {"Username", "carol"}}, false));
    controller.setVornCDPBackupController(cdp);

    ASSERT_NO_FATAL_FAILURE(markRow());
    const struct {
        const char *name;
        QVariantMap settings;
        bool fromTimer;
        int runningDetailedType; // -1: nothing runs
        bool starts;
    } cases[] = {
        {"off", {{"Enabled", 0}, {"Frequency", 1}, {"Username", "carol"}}, false, -1, false},
        {"written for another account", {{"Enabled", 1}, {"Frequency", 1}, {"Username", "mallory"}}, false, -1, false},
        {"a merge under a timed period", {{"Enabled", 1}, {"Frequency", 5}, {"Username", "carol"}}, false, -1, false},
        {"the timer under a timed period", {{"Enabled", 1}, {"Frequency", 5}, {"Username", "carol"}}, true, -1, true},
        {"a merge in real time", {{"Enabled", 1}, {"Frequency", 1}, {"Username", "carol"}}, false, -1, true},
        // Real-time protection starts from the changes only, never from the timer.
        {"the timer in real time", {{"Enabled", 1}, {"Frequency", 1}, {"Username", "carol"}}, true, -1, false},
        {"an online backup runs", {{"Enabled", 1}, {"Frequency", 1}, {"Username", "carol"}}, false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.forget();
        ASSERT_NO_FATAL_FAILURE(writeSettings(c.settings));
        std::shared_ptr<FakeController> running;
        if (c.runningDetailedType >= 0) {
            coordinator()->startCoreOperationWithDetails(
                CoreOperationRequest::fromDetails(request(user, 0, c.runningDetailedType, 0, profile)), 0);
            running = log.at(0);
            ASSERT_TRUE(running);
        }
        const int before = log.count();
        initiateCDPBackup(controller, user, profile, c.fromTimer);
        QCoreApplication::processEvents(); // the start is queued on the engine's thread
        const auto started = log.count() > before ? log.at(before) : nullptr;
        EXPECT_EQ(bool(started), c.starts);
        if (started) {
            EXPECT_EQ(started->data->operationStartType(), 2);
            EXPECT_EQ(started->begun.value("vornCDPBackupSet").toList(), QVariantList());
            started->complete();
        }
        if (running)
            running->complete();
        ASSERT_TRUE(pumpUntil([&] { return coordinator()->currentOperationDetailsForUser(user, 0, profile).isEmpty(); }));
    }
}
