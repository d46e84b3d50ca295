// A scheduled online backup, end to end: the monitor leaves a daily item due now in the profile's
// schedule file, the engine's watcher starts it through the core-operation routing, the stand-ins
// receive the files, and the completion gives the item its next day.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "tests/support/LinkTestClient.h"
#include "standins/service/ServiceFileStore.h"

#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"
#include "tests/support/QuarvelSchedulerControllerTestAccess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

struct ScheduledBackupEndToEnd : testing::Test {
    OperationWorld w{true};
    LinkTestClient link;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        // The password the daily account refresh signs in with.
        const QString signIn = w.profilePath(QStringLiteral("LoginDetailsFilePath"));
        QVariantMap details = PropertyList::readDictionary(signIn);
        details.insert(QStringLiteral("QuarvelPassword"), encryptedString(QStringLiteral("pw")));
        ASSERT_TRUE(PropertyList::write(signIn, details));
        const QString tree = w.home() + QStringLiteral("/Documents");
        QDir().mkpath(tree + QStringLiteral("/sub"));
        for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}) {
            QFile file(tree + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(name.toUtf8().repeated(40));
        }
        w.writeBackupSet({tree});
        SchedulerSettings settings;
        settings.tickInterval = std::chrono::milliseconds(100);
        QuarvelSchedulerControllerTestAccess::setDefaultSettings(settings);
    }
    void TearDown() override { QuarvelSchedulerControllerTestAccess::setDefaultSettings({}); }
};

} // namespace

TEST_F(ScheduledBackupEndToEnd, ADueItemWrittenAsTheMonitorWouldRunsAndMovesToTheNextDay)
{
    const QuarvelScheduleItem item = w.dueDailyItem();
    const QuarvelScheduleFile file(QuarvelScheduleFile::pathForProfile(w.profile),
                                   QuarvelScheduleItem::Form::Monitor);
    QDir().mkpath(QFileInfo(file.path()).absolutePath());
    // Only the items of the account signed in on the profile run.
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), w.profile);
    ASSERT_FALSE(login.isEmpty());
    QDir().mkpath(QFileInfo(login).absolutePath());
    QVariantMap details = PropertyList::readDictionary(login);
    details.insert(QStringLiteral("QuarvelUsername"), w.user);
    ASSERT_TRUE(PropertyList::write(login, details));

    ZazivurAvevezController controller;
    controller.setPartsInstaller(installEngineParts);
    controller.awakeFromNib();
    // An engine up for a while refreshes the account before the job.
    controller.setIsDaemonStartedWithin5mins(false);
    ASSERT_TRUE(file.write({item}));
    ASSERT_NE(controller.listeningPort(), 0);
    ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
    link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});

    const auto stored = [&] {
        const auto items = file.read();
        return items && items->size() == 1 ? std::optional<QuarvelScheduleItem>(items->first())
                                           : std::nullopt;
    };
    // Started: the item is in progress (or already done and moved on).
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto now = stored();
            return now && (now->status() == QuarvelScheduleItem::InProgress ||
                           now->scheduleTime() != item.scheduleTime());
        },
        30000));
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto now = stored();
            return now && now->status() == QuarvelScheduleItem::NotStarted &&
                   now->scheduleTime() != item.scheduleTime();
        },
        40000))
        << "status " << (stored() ? int(stored()->status()) : -1) << " time "
        << (stored() ? stored()->scheduleTime().toString().toStdString() : std::string("none"));
    EXPECT_EQ(stored()->scheduleTime(), item.scheduleTime().addDays(1));
    EXPECT_TRUE(
        spinUntil([&] { return !controller.schedulerController()->isAnyScheduleOperationInProgress(); }));

    // The refresh put the account's servers into the item and its quota, scrambled, into its file.
    EXPECT_EQ(stored()->userAtServer(), w.user + QStringLiteral("@127.0.0.1::zephane"));
    EXPECT_EQ(stored()->serverName(), QStringLiteral("127.0.0.1"));
    const QVariantMap quota = PropertyList::readDictionary(w.accountPath(QStringLiteral("UserDetailsPath")));
    ASSERT_TRUE(quota.contains(QStringLiteral("TOTALQUOTASIZE"))) << "no quota was stored";
    EXPECT_EQ(decryptedString(quota.value(QStringLiteral("USEDQUOTASIZE")).toString()),
              QStringLiteral("0.000000"));

    // The service holds both files.
    ServiceFileStore store(w.h.store());
    QStringList paths;
    for (const auto &entry :
         store.bucket(w.user, QStringLiteral("home")).list(QStringLiteral("/"), true, false))
        paths << entry.path;
    EXPECT_TRUE(paths.filter(QStringLiteral("/Documents/a.txt")).size() == 1) << qPrintable(paths.join(", "));
    EXPECT_TRUE(paths.filter(QStringLiteral("/Documents/sub/b.txt")).size() == 1)
        << qPrintable(paths.join(", "));
}
