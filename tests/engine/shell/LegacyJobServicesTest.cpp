// The controller's own services of the older job path as start-up installs them: what they tell
// the monitors over the link, the failure record kept for the older schedule runner, and the
// counts summary of a finished job.
#include "common/categories/ZephaneExtension.h"
#include "common/platform/KernelFileEvents.h"
#include "engine/shell/OlderFolderWatch.h"
#include "tests/engine/shell/ShellFixture.h"
#include "tests/support/AccountInformation.h"
#include "tests/support/KernelFileEventsTestAccess.h"
#include "tests/support/LocalZone.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestFiles.h"

#include "engine/foundation/ClientOnlineLogController.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "common/account/User.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "engine/foundation/UserDS.h"
#include "engine/legacy/LegacyJobEnding.h"
#include "engine/legacy/LegacyJobStatus.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/NotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobMessageHandler.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/LegacyJobSummary.h"
#include "engine/shell/OlderControllerPaths.h"
#include "engine/shell/OlderScheduleRunner.h"
#include "engine/shell/ReportSupport.h"
#include "engine/driver/DriverState.h"

#include <QDir>
#include <QFile>
#include <QDomDocument>
#include <QFileInfo>

#include <optional>

using namespace shelltest;

namespace {

class LegacyJobServicesLink : public ShellTest {
protected:
    QVariantMap frameOfType(Client &client, const QString &type)
    {
        for (const QVariantMap &frame : client.frames())
            if (frame.value("type").toString() == type)
                return frame;
        return {};
    }
    bool waitForType(Client &client, const QString &type)
    {
        return pumpUntil([&] { return !frameOfType(client, type).isEmpty(); }, 10000);
    }

    // The newest record of today's day file in the session-log folder; null when there is none.
    static QDomElement lastDayRecord(const QString &logs)
    {
        QFile day(logs + "/LOGXML/" + QDate::currentDate().toString("MM-dd-yyyy") + ".xml");
        QDomDocument document;
        if (!day.open(QIODevice::ReadOnly) || !document.setContent(&day))
            return {};
        QDomElement record = document.documentElement().firstChildElement("record");
        while (!record.nextSiblingElement("record").isNull())
            record = record.nextSiblingElement("record");
        return record;
    }

    // A scheduled job of the account "acct" on the test's own profile: a monitor bound to it, the
    // older path's services installed and the folder of the account's notification settings made.
    struct ScheduledJob {
        QString profile;
        std::unique_ptr<Client> monitor;
        std::shared_ptr<LegacyJobServices> services;
        std::shared_ptr<QuarvelScheduleItem> item;
        QString settings; // the account's notification settings
    };
    ScheduledJob scheduledJob()
    {
        ScheduledJob job;
        job.profile = selfName();
        qputenv("ZP_CONSOLE_USER", job.profile.toUtf8());
        startServer();
        job.monitor = bound(job.profile, "acct", true);
        job.services = installLegacyJobServices(controller);
        job.item = std::make_shared<QuarvelScheduleItem>();
        job.item->setQuarvelUserName("acct");
        job.item->setUsername("acct: " + job.profile);
        job.item->setProfileName(job.profile);
        controller.setGCurrentSchedule(job.item);
        controller.setGQuarvelUserName("acct");
        job.settings = QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsFilePath"),
                                                                job.profile, {"acct"});
        EXPECT_TRUE(QDir().mkpath(QFileInfo(job.settings).path()));
        return job;
    }
    // The older path's services installed for "acct" on the test's own profile (whose home is
    // there, as every signed-in user's is; the engine never makes one), with a monitor bound.
    struct ClosingJob {
        std::unique_ptr<Client> monitor;
        std::shared_ptr<LegacyJobServices> services;
    };
    ClosingJob closingJob()
    {
        const QString profile = selfName();
        qputenv("ZP_CONSOLE_USER", profile.toUtf8());
        EXPECT_TRUE(QDir().mkpath(SystemLocations::homeDirectoryForProfile(profile)));
        startServer();
        ClosingJob job{bound(profile, "acct", true), installLegacyJobServices(controller)};
        controller.setGQuarvelUserName("acct");
        return job;
    }
    // The profile's schedule list holds one backup of "acct" that fell due a minute ago.
    bool listDueBackup(const QString &profile, int frequency)
    {
        QuarvelScheduleItem item;
        item.setQuarvelUserName("acct");
        item.setUsername("acct: " + profile);
        item.setProfileName(profile);
        item.setScheduleType(0);
        item.setBackupType(0);
        item.setFrequency(frequency);
        item.setStatus(0);
        item.setScheduleTime(QDateTime::currentDateTime().addSecs(-60));
        return QuarvelSchedulerController::updateItems(
            profile, [&](QuarvelSchedulerController::Items &items) { items = {item}; return true; }, nullptr);
    }
};

} // namespace

TEST_F(LegacyJobServicesLink, StartUpInstallsThemOnceAndKeepsHooksAlreadySet)
{
    installOlderControllerPaths(controller);
    const auto installed = std::dynamic_pointer_cast<LegacyJobServices>(controller.legacyJobHooks());
    ASSERT_TRUE(installed) << "the older path's services are the controller's hooks";
    EXPECT_EQ(installLegacyJobServices(controller), installed);
    EXPECT_TRUE(controller.olderScheduleRunner());

    // The jobs of the older path reach the same object.
    EXPECT_EQ(LegacyJobSessionServices::installed().get(), static_cast<LegacyJobSessionServices *>(installed.get()));
}

TEST_F(LegacyJobServicesLink, TheEndOfAJobReachesTheMonitors)
{
    startServer();
    auto monitor = bound(ownProfile(), "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    controller.setCurrentSchedulerUser("acct");
    controller.setScheduleOpType("IntBackup");

    services->closeBackupProgressWindow();
    ASSERT_TRUE(monitor->waitForFrames(3));
    const QList<QVariantMap> frames = monitor->frames();
    EXPECT_EQ(frames.value(0), (QVariantMap{{"type", "Progress"},
                                            {"data", ""},
                                            {"operation", "IntBackup"},
                                            {"State", "Success"},
                                            {"UserName", "acct"}}));
    EXPECT_EQ(frames.value(1), (QVariantMap{{"type", "ScheduledBackupStatus"}, {"data", QVariantMap{{"message", "Terminate"}}}}));
    EXPECT_EQ(frames.value(2), (QVariantMap{{"type", "SetResumeState"}, {"data", QVariantMap{{"message", ""}}}}));

    // A continuous backup keeps its own progress: only the end of the scheduled status goes out.
    controller.setMISCDPBackupRunning(true);
    services->closeBackupProgressWindow();
    ASSERT_TRUE(monitor->waitForFrames(4));
    ASSERT_TRUE(drained(*monitor));
    EXPECT_EQ(monitor->frames().size(), 4);
    EXPECT_EQ(monitor->frames().last().value("type").toString(), "ScheduledBackupStatus");
}

// The end of the scheduled job reaches the signed-in account's applications once they follow the
// job: an application that bound during the job said so, even when the console's account is another.
TEST_F(LegacyJobServicesLink, TheEndOfAJobReachesTheApplicationsThatFollowIt)
{
    startServer();
    auto application = bound(ownProfile(), "acct");
    qputenv("ZP_CONSOLE_USER", "carol"); // signed in with no account: the console says nothing
    auto jobs = std::make_shared<LegacyJobMessageHandler>(controller);
    controller.messageHandlers().legacyJobs = jobs;
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    User::sharedUser()->setUserName("acct");
    controller.setCurrentSchedulerUser("acct");
    controller.setScheduleOpType("IntBackup");
    const auto progressFrames = [&] {
        int count = 0;
        for (const QVariantMap &frame : application->frames())
            count += frame.value("type").toString() == "Progress" && frame.value("State").toString() == "Success";
        return count;
    };

    services->closeBackupProgressWindow();
    ASSERT_TRUE(drained(*application));
    EXPECT_EQ(progressFrames(), 0) << "nobody said the applications follow the job";

    jobs->progressReports().setShouldSendScheduleProgress(true);
    services->closeBackupProgressWindow();
    EXPECT_TRUE(pumpUntil([&] { return progressFrames() == 1; }, 10000));
}

TEST_F(LegacyJobServicesLink, NoScheduleReminderAndAnInvalidErrorReportGoToTheProfilesMonitor)
{
    startServer();
    auto monitor = bound(ownProfile(), "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);

    services->failureAlerts().displayNoScheduledJobsAlert("acct", ownProfile());
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification"));
    const QVariantMap reminder = frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap();
    EXPECT_EQ(reminder.value("Title").toString(), "Quarvel Username : acct");
    EXPECT_TRUE(reminder.value("ErrorMessage").toString().contains("You have not scheduled any backup jobs"));
    EXPECT_EQ(reminder.value("Username").toString(), "acct") << "the quota details come with it";

    ErrorReport::Fields fields; // no e-mail address: nothing is sent
    fields.userName = "acct";
    fields.message = "it fails";
    EXPECT_FALSE(services->sendErrorReport(fields, ownProfile()));
    ASSERT_TRUE(monitor->waitForFrames(2));
    EXPECT_FALSE(monitor->frames().last().value("data").toMap().value("ErrorMessage").toString().isEmpty());
}

TEST_F(LegacyJobServicesLink, ARefusedScheduledJobIsToldAndStartsTheFailureRecord)
{
    // The schedule list is written with the profile user's rights: the profile is a real user.
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForProfile(profile)).path()));
    // Only the items of the account signed in on the profile run.
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_FALSE(login.isEmpty());
    QDir().mkpath(QFileInfo(login).absolutePath());
    QVariantMap details = PropertyList::readDictionary(login);
    details.insert(QStringLiteral("QuarvelUsername"), QStringLiteral("acct"));
    ASSERT_TRUE(PropertyList::write(login, details));
    startServer();
    auto monitor = bound(profile, "acct", true);
    installOlderControllerPaths(controller);

    ASSERT_TRUE(listDueBackup(profile, 1)); // hourly

    // The record is the profile's own file.
    const QString record = ProfileAccountFiles::path(QStringLiteral("BackupFailCountFilePath"), profile, "acct");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path())); // the account's folder, made at sign-in

    controller.olderScheduleRunner()->readReferenceFile();
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification"));
    EXPECT_EQ(frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap().value("ErrorMessage").toString(),
              QString::fromLatin1(LegacyJobHooks::kNoTransferDriver));

    const QVariantMap written = PropertyList::readDictionary(record);
    EXPECT_EQ(written.value("BackupFailUser").toString(), "acct") << record.toStdString();
    EXPECT_TRUE(written.contains("ScheduleTime"));
}

// A pass of the older runner checks the account before the hand-over: a storage-service account
// gets its daily login-script call, whose servers reach the account's login details, once per job.
TEST_F(LegacyJobServicesLink, ARunnerPassCallsTheLoginScriptBeforeTheHandOver)
{
    LoopbackService service;
    const QString profile = selfName();
    acceptSignIn(service, profile, "acct", ::geteuid());
    const QString details = homes.path() + "/" + profile + "/.local/share/Quarvel/acct/LoginDetails.plist";
    QVariantMap signIn = PropertyList::readDictionary(details);
    signIn.insert("QuarvelPassword", encryptedString("secret-of-acct"));
    signIn.insert("isVorn", true); // a storage-service account, as the application signs it in
    ASSERT_TRUE(PropertyList::write(details, signIn));
    const AccountInformation::SignedIn signedIn(profile);
    ASSERT_TRUE(AccountInformation::write("acct", QVariantMap{{"accstat", "old"}}, profile));
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForProfile(profile)).path()));
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{"QuarvelUsername", "acct"}}));
    startServer();
    auto monitor = bound(profile, "acct", true);
    installOlderControllerPaths(controller);
    controller.setIsDaemonStartedWithin5mins(false);
    ASSERT_TRUE(listDueBackup(profile, 1));

    const auto scriptCalls = [&] {
        int calls = 0;
        for (const QVariantMap &request : service.journal())
            calls += request.value("path").toString() == "/cgi-bin/v1/user-details.cgi";
        return calls;
    };
    controller.olderScheduleRunner()->readReferenceFile();
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification"));
    EXPECT_EQ(frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap().value("ErrorMessage").toString(),
              QString::fromLatin1(LegacyJobHooks::kNoTransferDriver))
        << "the account passed and was handed over";
    EXPECT_EQ(scriptCalls(), 1);
    const QVariantMap refreshed = PropertyList::readDictionary(details);
    EXPECT_EQ(refreshed.value("serverName").toString(), "127.0.0.1");
    EXPECT_EQ(refreshed.value("quotaServername").toString(), "127.0.0.1");
    EXPECT_EQ(refreshed.value("UserAtServer").toString(), "acct@127.0.0.1::zephane");
    // The account's status the call brought lands in the profile's account information.
    EXPECT_EQ(ProfileAccountFiles::dictionary(QStringLiteral("UserInfoPath"), profile, "acct").value("accstat").toString(),
              "Y");
}

// A pass of the older runner tries an rsync account's login with the configured engine before
// the hand-over: the engine's clean exit lets the job go on; any other exit refuses it, counted
// as a login failure against the schedule.
TEST_F(LegacyJobServicesLink, ARunnerPassTriesAnRsyncAccountsLoginWithTheEngine)
{
    LoopbackService service;
    const QString profile = selfName();
    acceptSignIn(service, profile, "acct", ::geteuid());
    const QString engine = homes.path() + "/rsync";
    const QString code = homes.path() + "/exit-code";
    TestFiles::write(engine, ("#!/bin/sh\nread code < '" + code + "'\n"
                              "echo \"_exit_cleanup(code=$code, file=main.c, line=1): about to call exit($code)\"\n")
                                 .toUtf8());
    ASSERT_TRUE(QFile::setPermissions(engine, QFile::ReadOwner | QFile::ExeOwner));
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ExecuterPathRsync", engine);
    rebuildBundleWith(overrides);
    bundle->pathForKey("DaemonTraceFilePath");
    // No tunnel: the dry run goes straight to the account's server.
    const QString preferences = controller.applicationFilePathDaemonPreference();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(preferences).path()));
    ASSERT_TRUE(PropertyList::write(preferences, QVariantMap{{"SKeyL", false}}));
    const QString details = homes.path() + "/" + profile + "/.local/share/Quarvel/acct/LoginDetails.plist";
    QVariantMap signIn = PropertyList::readDictionary(details);
    signIn.insert("QuarvelPassword", encryptedString("secret-of-acct"));
    signIn.insert("serverName", "127.0.0.1");
    ASSERT_TRUE(PropertyList::write(details, signIn));
    // The account is of the rsync kind while the test runs, whatever it ends with.
    struct RsyncKind {
        UserDS *registry = UserDS::userDsObject();
        AccountType before = registry->typeOfUser("acct");
        void set(AccountType type) const
        {
            registry->setShouldUpdateDedupType(true);
            registry->setUserType(type, "acct");
            registry->setShouldUpdateDedupType(false);
        }
        RsyncKind() { set(AccountType::Rsync); }
        ~RsyncKind() { set(before); }
    } const rsyncKind;
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForProfile(profile)).path()));
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{"QuarvelUsername", "acct"}}));
    startServer();
    auto monitor = bound(profile, "acct", true);
    installOlderControllerPaths(controller);
    controller.setIsDaemonStartedWithin5mins(false);
    const auto handedOver = [&] {
        for (const QVariantMap &frame : monitor->frames())
            if (frame.value("data").toMap().value("ErrorMessage").toString() ==
                QString::fromLatin1(LegacyJobHooks::kNoTransferDriver))
                return true;
        return false;
    };
    const auto failureText = [&] {
        return ProfileAccountFiles::dictionary(QStringLiteral("BackupFailCountFilePath"), profile, "acct")
            .value("BackupFailureMsg")
            .toString();
    };

    TestFiles::write(code, "5\n");
    ASSERT_TRUE(listDueBackup(profile, 1));
    controller.olderScheduleRunner()->readReferenceFile();
    EXPECT_TRUE(pumpUntil([&] { return failureText() == "Login Failure"; }, 20000)) << failureText().toStdString();
    EXPECT_FALSE(handedOver());

    TestFiles::write(code, "0\n");
    ASSERT_TRUE(listDueBackup(profile, 1));
    controller.olderScheduleRunner()->readReferenceFile();
    EXPECT_TRUE(pumpUntil(handedOver, 20000)) << daemonTrace(*bundle).right(4000).toStdString();
}

// The older folder watch hands a storage-service account over only when its storage server is
// known; otherwise the monitors hear why it was refused.
TEST_F(LegacyJobServicesLink, TheFolderWatchHandsOverOnlyAnAccountWithAStorageServer)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(login).absolutePath()));
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{"QuarvelUsername", "acct"}}));
    const QString details = homes.path() + "/" + profile + "/.local/share/Quarvel/acct/LoginDetails.plist";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(details).path()));
    const QString marker = ProfileAccountFiles::path(QStringLiteral("VornUserDetails"), profile, "acct");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(marker).path()));
    TestFiles::write(marker, "acct");
    startServer();
    auto monitor = bound(profile, "acct", true);
    installOlderControllerPaths(controller);
    controller.setIsEmailNotificationSentForSchBackup(true); // as start-up leaves it: no job of the older path
    const auto watch = controller.olderFolderWatch();
    ASSERT_TRUE(watch);

    const QString set = homes.path() + "/set";
    ASSERT_TRUE(QDir().mkpath(set));
    TestFiles::write(set + "/a.txt", "a");
    OlderFolderWatch::Settings settings;
    settings.account = "acct";
    settings.profile = profile;
    settings.backupSet = {set};
    settings.enabled = 1;
    settings.frequency = 60;
    settings.spoolFile = homes.path() + "/spool.txt";
    KernelFileEventsTestAccess::setFanotifyAllowed(false);
    watch->initialize(settings);

    struct Case {
        const char *name;
        QVariantMap details;
        QString told;
    };
    const Case cases[] = {
        {"no storage server", QVariantMap{{"QuarvelUsername", "acct"}, {"isVorn", true}},
         "Failed to login to 'acct' account. Possible reason: Ensure that you do not have an intermittent internet "
         "connection."},
        {"a storage server", QVariantMap{{"QuarvelUsername", "acct"}, {"isVorn", true}, {"serverName", "127.0.0.1"}},
         QString::fromLatin1(LegacyJobHooks::kNoTransferDriver)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PropertyList::write(details, c.details));
        const int before = int(monitor->frames().size());
        watch->eventOccured({set + "/a.txt", {}, 4});
        watch->startCDPBackup(); // the watch's timer
        ASSERT_TRUE(pumpUntil([&] { return int(monitor->frames().size()) > before; }, 10000));
        EXPECT_EQ(monitor->frames().last().value("data").toMap().value("ErrorMessage").toString(), c.told);
    }
    watch->stop();
    KernelFileEventsTestAccess::setFanotifyAllowed(true);
}

TEST_F(LegacyJobServicesLink, AScheduledPassOnALowBatteryWritesTheSkipToASessionLog)
{
    const QString supplies = homes.path() + "/power_supply";
    rebuildBundleWith({{"PowerSupplyFolderPath", supplies}});
    bundle->pathForKey("DaemonTraceFilePath"); // makes the log folder
    TestFiles::write(supplies + "/BAT0/type", "Battery\n");
    TestFiles::write(supplies + "/BAT0/capacity", "20\n");
    TestFiles::write(supplies + "/BAT0/status", "Discharging\n");

    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QuarvelScheduleFile::pathForProfile(profile)).path()));
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_FALSE(login.isEmpty());
    QDir().mkpath(QFileInfo(login).absolutePath());
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{"QuarvelUsername", "acct"}}));
    const QString defaults = QuarvelEngineRunnerServices::profilePath(QStringLiteral("ApplicationUserDefault"), profile, {});
    ASSERT_FALSE(defaults.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).path()));
    ASSERT_TRUE(PropertyList::write(
        defaults, QVariantMap{{"acct", QVariantMap{{"batteryButtonStatus", 1}, {"batteryPercent", 50}}}}));
    startServer();
    auto monitor = bound(profile, "acct", true);
    installOlderControllerPaths(controller);

    ASSERT_TRUE(listDueBackup(profile, 2)); // daily

    controller.olderScheduleRunner()->readReferenceFile();
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification"));
    EXPECT_EQ(frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap().value("ErrorMessage").toString(),
              "Backup has been skipped due to low battery");

    const QString folder = StandardPath::standardize(
                               QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {})) +
                           "/Backup";
    const QStringList logs = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1) << folder.toStdString();
    const QString text = QString::fromUtf8(TestFiles::read(folder + "/" + logs.first()));
    EXPECT_TRUE(text.startsWith("Backup has been skipped due to low battery\n\nStart Time: ")) << qPrintable(text);
    EXPECT_TRUE(text.endsWith("\nFiles backed up now: 0, Size: 0 \n")) << qPrintable(text);
    EXPECT_EQ(controller.mSessionFilePath(), folder + "/" + logs.first());
}

TEST_F(LegacyJobServicesLink, TheOlderFolderWatchLeavesHiddenFilesOutOnlyWhenTheAccountSaysSo)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    const QString login = QuarvelSchedulerController::userFilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile);
    ASSERT_FALSE(login.isEmpty());
    QDir().mkpath(QFileInfo(login).absolutePath());
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{"QuarvelUsername", "acct"}}));
    const QString defaults = pathForApplicationFile(controller, EngineFile::ApplicationUserDefault);
    ASSERT_FALSE(defaults.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).path()));
    controller.setGQuarvelUserName("other"); // the watch's account is the profile's, not the last job's

    struct Case {
        const char *name;
        QVariantMap account;
        bool excluded;
    };
    const Case cases[] = {
        {"key missing", QVariantMap{{"batteryPercent", 50}}, false},
        {"true", QVariantMap{{"enableExcludeHiddenFilesKey", true}}, true},
        {"false", QVariantMap{{"enableExcludeHiddenFilesKey", false}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PropertyList::write(defaults, QVariantMap{{"acct", c.account}}));
        const OlderFolderWatch::Settings settings = olderFolderWatchSettings(controller);
        EXPECT_EQ(settings.account, "acct");
        EXPECT_EQ(settings.excludeHiddenFiles, c.excluded);
    }
}

TEST_F(LegacyJobServicesLink, ClosingAJobsSessionStoresItsRecordOnceAndTellsTheMonitors)
{
    const auto [monitor, services] = closingJob();
    ASSERT_TRUE(services);
    controller.setMTotalFileCount(10);
    controller.setMSuccessCount(7);
    controller.setMFailureCount(3); // 30 % fails: more than the 5 % allowed
    controller.setMSessionFilePath(homes.path() + "/12-15-2026-09-00-00.log");

    EXPECT_EQ(services->uploadSessionLog("Backup <failed> & stopped"), "Failure");
    EXPECT_EQ(services->uploadSessionLog("Completed Successfully"), "Failure") << "once per job";
    ASSERT_TRUE(waitForType(*monitor, "InProgressLog"));
    const QVariantMap log = frameOfType(*monitor, "InProgressLog").value("data").toMap();
    EXPECT_EQ(log.value("Status").toString(), "Failure");
    EXPECT_EQ(log.value("TotalFileCount").toString(), "10");
    EXPECT_EQ(log.value("logfile").toString(), "12-15-2026");

    const QString folder =
        pathForApplicationFile(controller, EngineFile::SessionLogsNewFolderPath) + "/LOGXML";
    QFile day(folder + '/' + QDate::currentDate().toString("MM-dd-yyyy") + ".xml");
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << day.fileName().toStdString();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&day)) << "the day file stays well-formed with the job's own text in it";
    const QDomElement record = document.documentElement().firstChildElement("record");
    EXPECT_EQ(record.firstChildElement("status").text(), "Failure");
    EXPECT_EQ(record.firstChildElement("alert").text(), "Backup <failed> & stopped");
    EXPECT_EQ(record.firstChildElement("optype").text(), "2");
    EXPECT_EQ(record.firstChildElement("backedupfiles").text(), "7");

    // The next job closes its own session.
    services->startJob();
    controller.setMFailureCount(0);
    EXPECT_EQ(services->uploadSessionLog("Completed Successfully"), "Success");
}

TEST_F(LegacyJobServicesLink, AStoppedJobsRecordSaysCancelledUnlessItsDiskWentAway)
{
    const auto [monitor, services] = closingJob();
    ASSERT_TRUE(services);
    const QString folder = pathForApplicationFile(controller, EngineFile::SessionLogsNewFolderPath);
    struct Case {
        const char *name;
        bool cancelled;
        bool ejected;
        const char *recorded;
    };
    const Case cases[] = {{"cancelled", true, false, "Cancelled"},
                          {"cancelled with its disk gone", true, true, "Failure"},
                          {"failed", false, false, "Failure"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        services->startJob();
        {
            DriverState &state = controller.driverState();
            std::lock_guard lock(state.lock());
            state.mIsBackupCancel = c.cancelled;
        }
        controller.setMIsDiskEjectedWhileBackupIsInprogress(c.ejected);
        controller.setMTotalFileCount(10);
        controller.setMSuccessCount(7);
        controller.setMFailureCount(3); // more failures than allowed: the word is "Failure"
        controller.setMSessionFilePath(homes.path() + "/12-15-2026-09-00-00.log");
        OnlineLogController::SharedOnlineLogController()->setOperationStartTime(
            QDateTime::currentDateTime().addSecs(-65).toString("MM-dd-yyyy HH:mm:ss"));
        EXPECT_EQ(services->uploadSessionLog("Backup stopped"), "Failure");
        EXPECT_EQ(lastDayRecord(folder).firstChildElement("status").text(), c.recorded);
        // The monitors hear when the job started and how long it ran.
        const auto logs = [&] {
            QList<QVariantMap> found;
            for (const QVariantMap &frame : monitor->frames())
                if (frame.value("type") == "InProgressLog")
                    found << frame.value("data").toMap();
            return found;
        };
        const qsizetype index = &c - cases;
        ASSERT_TRUE(pumpUntil([&] { return logs().size() > index; }, 10000));
        const QVariantMap log = logs().at(index);
        EXPECT_FALSE(log.value("StartTime").toString().isEmpty());
        EXPECT_TRUE(log.value("duration").toString().startsWith("00:01:0"))
            << log.value("duration").toString().toStdString();
    }
}

TEST_F(LegacyJobServicesLink, ARecordWhoseCountersSumBelowZeroCountsNoBackedUpFiles)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    ASSERT_TRUE(QDir().mkpath(SystemLocations::homeDirectoryForProfile(profile)));
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    controller.setGQuarvelUserName("acct");
    controller.setMTotalFileCount(4);
    controller.setMFileInSyncCount(3);
    controller.setMSuccessCount(-5); // a counter the driver took below zero
    controller.setMSessionFilePath(homes.path() + "/12-15-2026-09-00-00.log");
    services->uploadSessionLog("Completed Successfully");

    QFile day(pathForApplicationFile(controller, 42) + "/LOGXML/" + QDate::currentDate().toString("MM-dd-yyyy") +
              ".xml");
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << day.fileName().toStdString();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&day));
    const QDomElement record = document.documentElement().firstChildElement("record");
    EXPECT_EQ(record.firstChildElement("backedupfiles").text(), "0");
}

TEST_F(LegacyJobServicesLink, TheReportOfAFinishedJobReachesTheSchedulesMonitorOnce)
{
    ScheduledJob job = scheduledJob();
    ASSERT_TRUE(job.services);
    auto &monitor = job.monitor;
    const auto &services = job.services;
    const QString &settings = job.settings;
    controller.setMTotalFileCount(5);
    controller.setMSuccessCount(5);
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"desktopNotfnState", true}}));
    // The profile's schedule list holds a daily backup: the note names its time.
    ASSERT_TRUE(listDueBackup(job.profile, 2));
    const auto listed = ReportSupport::scheduledJobs(QuarvelScheduleFile::pathForProfile(job.profile));
    ASSERT_EQ(listed.size(), 1);

    services->sendNotificationReports("Completed Successfully");
    services->sendNotificationReports("Completed Successfully");
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification"));
    const QVariantMap details = frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap();
    EXPECT_EQ(details.value("ScheduledType").toString(), "Backup");
    EXPECT_EQ(details.value("SuccessCount").toInt(), 5);
    EXPECT_EQ(details.value("TotalCount").toInt(), 5);
    EXPECT_FALSE(details.contains("FailureCount"));
    EXPECT_EQ(details.value("NextScheduledItem").toString(), controller.scheduleTimeString(listed.first().scheduleTime));
    EXPECT_FALSE(details.value("NextScheduledItem").toString().isEmpty());
    ASSERT_TRUE(drained(*monitor));
    int notifications = 0;
    for (const QVariantMap &frame : monitor->frames())
        notifications += frame.value("type").toString() == "ShowDesktopNotification";
    EXPECT_EQ(notifications, 1) << "one report per job";
}

// A job whose clean-up already ran has its session closed: the report leaves it and keeps no word.
TEST_F(LegacyJobServicesLink, AReportAfterTheCleanUpLeavesTheSessionClosed)
{
    ScheduledJob job = scheduledJob();
    ASSERT_TRUE(job.services);
    controller.setMTotalFileCount(5);
    controller.setMSuccessCount(5);
    for (const bool cleanedUp : {false, true}) {
        SCOPED_TRACE(cleanedUp);
        {
            DriverState &state = controller.driverState();
            std::lock_guard lock(state.lock());
            state.isCleanUpCalledOnce = cleanedUp;
        }
        job.services->startJob();
        job.services->sendNotificationReports("Completed Successfully");
        EXPECT_EQ(job.services->backupStatus(), cleanedUp ? "" : "Success");
    }
    EXPECT_TRUE(daemonTrace(*bundle).contains("SendNotificationReports status : Completed Successfully CleanUpCalledOnce 1"));
}

// The end of a job is told on the desktop unless the account saved the choice off: a setting never
// saved counts as on, as the monitor counts it.
TEST_F(LegacyJobServicesLink, TheDesktopNoteIsOnUnlessTheAccountSavedItOff)
{
    ScheduledJob job = scheduledJob();
    ASSERT_TRUE(job.services);
    auto &monitor = job.monitor;
    const auto &services = job.services;
    const QString &settings = job.settings;
    const auto notes = [&] {
        int count = 0;
        for (const QVariantMap &frame : monitor->frames())
            count += frame.value("type").toString() == "ShowDesktopNotification";
        return count;
    };
    struct Case {
        const char *name;
        std::optional<QVariantMap> details; // nothing: no file at all
        bool shown;
    };
    // Each shown case waits for its note, so a note of an earlier case that should have stayed
    // silent is counted before it.
    const Case cases[] = {
        {"saved off", QVariantMap{{"desktopNotfnState", 0}}, false},
        {"never saved, no file", std::nullopt, true},
        {"saved off as a boolean", QVariantMap{{"desktopNotfnState", false}}, false},
        {"a file without the key", QVariantMap{{"emailEnableState", 1}}, true},
        {"only the restore's key saved off", QVariantMap{{"desktopNotfnStateOfRestore", 0}}, true},
        {"saved on", QVariantMap{{"desktopNotfnState", 1}}, true},
    };
    int expected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings);
        if (c.details) {
            ASSERT_TRUE(PropertyList::write(settings, *c.details));
        }
        services->startJob();
        services->sendNotificationReports("Completed Successfully");
        EXPECT_EQ(job.item->displayDesktopNotification(), c.shown) << "the schedule keeps the account's choice";
        if (c.shown) {
            ++expected;
            ASSERT_TRUE(pumpUntil([&] { return notes() >= expected; }, 10000));
            EXPECT_EQ(notes(), expected);
        }
    }
}

// A daily backup stopped for low battery is told as such only when the signed-in account chose
// to skip jobs on battery; otherwise it is an ordinary cancellation.
TEST_F(LegacyJobServicesLink, ALowBatteryStopIsToldByTheAccountsBatteryChoice)
{
    ScheduledJob job = scheduledJob();
    ASSERT_TRUE(job.services);
    auto &monitor = job.monitor;
    const auto &services = job.services;
    const QString &settings = job.settings;
    job.item->setFrequency(2);
    job.item->setBackupType(0);
    controller.setIsBatteryBackupStopped(true);
    User::sharedUser()->setUserName("acct");
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"desktopNotfnState", true}}));
    loadAppFilePath(controller);
    ASSERT_FALSE(controller.applicationFilePathRoot().isEmpty());
    const QString battery = controller.applicationFilePathRoot() + "/BatteryStatus.plist";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(battery).path()));

    const QString reason = "Unable to perform the backup operation. Reason: Operation has been cancelled";
    for (const auto &[choice, message] : {std::pair{1, reason + " due to low battery"}, std::pair{0, reason + "."}}) {
        ASSERT_TRUE(PropertyList::write(battery, QVariantMap{{"acct", QVariantMap{{"batteryButtonStatus", choice}}}}));
        services->startJob();
        services->sendNotificationReports(" The scheduled backup has been cancelled.");
        ASSERT_TRUE(pumpUntil([&] {
            for (const QVariantMap &frame : monitor->frames())
                if (frame.value("data").toMap().value("ErrorMessage").toString() == message)
                    return true;
            return false;
        }, 10000)) << choice;
    }
}

// How the driver's job ended, as its flags say, decides the desktop note; an administrator's block
// silences every note of the account. The user is far east of UTC: a cut-off the settings file
// gives back in UTC is told on the user's clock.
TEST_F(LegacyJobServicesLink, TheJobsEndFlagsDecideTheNoteAndTheAdministratorCanSilenceIt)
{
    const LocalZone zone("Pacific/Kiritimati");
    ScheduledJob job = scheduledJob();
    ASSERT_TRUE(job.services);
    auto &monitor = job.monitor;
    ASSERT_TRUE(PropertyList::write(job.settings, QVariantMap{{"desktopNotfnState", true}}));
    const QString admin = QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsRootFilePath"),
                                                                   job.profile, {"acct"});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(admin).path()));
    struct Case {
        const char *name;
        std::function<void(DriverState &)> set;
        QString message;
    };
    const QString backup = "Unable to perform the backup operation. Reason: ";
    const Case cases[] = {
        {"cancelled", [](DriverState &s) { s.mIsBackupCancel = true; }, backup + "Operation has been cancelled."},
        {"limited and cancelled",
         [](DriverState &s) {
             s.bNoBackup2GBLimit = true;
             s.mIsBackupCancel = true;
         },
         backup + "Operation has been cancelled."},
        {"under maintenance", [](DriverState &s) { s.mAccountUnderMaintananceErrFlag = true; },
         backup + "Account is under maintenance."},
        {"empty backup set", [](DriverState &s) { s.isBackupSetNil = true; },
         backup + "There are no items in the Backup set. Check the contents of the Backup set."},
        {"stopped at its cut-off",
         [](DriverState &s) {
             s.mIsCutoffBackup = true;
             s.cutOffTime = QDateTime(QDate(2026, 12, 15), QTime(23, 30)).toUTC();
         },
         "Backup stopped! Some files selected for backup may not have been backed up as the operation stopped "
         "due to cut-off time (11:30:00 PM) set by you."},
        {"limited and unauthorized",
         [](DriverState &s) {
             s.bNoBackup2GBLimit = true;
             s.mIsUnauthorizedUser = true;
         },
         "Unable to continue the backup operation. Reason : Unexpected error."},
    };
    const auto noted = [&](const QString &message) {
        for (const QVariantMap &frame : monitor->frames())
            if (frame.value("data").toMap().value("ErrorMessage").toString() == message)
                return true;
        return false;
    };
    const auto resetFlags = [&] {
        DriverState &state = controller.driverState();
        std::lock_guard lock(state.lock());
        state.mIsBackupCancel = state.bNoBackup2GBLimit = state.mAccountUnderMaintananceErrFlag = false;
        state.isBackupSetNil = state.mIsUnauthorizedUser = state.mIsCutoffBackup = false;
        state.cutOffTime = QDateTime();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetFlags();
        {
            DriverState &state = controller.driverState();
            std::lock_guard lock(state.lock());
            c.set(state);
        }
        job.services->startJob();
        job.services->sendNotificationReports("Completed Successfully");
        EXPECT_TRUE(pumpUntil([&] { return noted(c.message); }, 10000));
    }
    // Blocked: the note of a cancelled job stays away, while the next unblocked one arrives.
    resetFlags();
    {
        DriverState &state = controller.driverState();
        std::lock_guard lock(state.lock());
        state.mAccountUnderMaintananceErrFlag = true;
    }
    const auto notes = [&] {
        int count = 0;
        for (const QVariantMap &frame : monitor->frames())
            count += frame.value("type").toString() == "ShowDesktopNotification";
        return count;
    };
    const int before = notes();
    ASSERT_TRUE(PropertyList::write(admin, QVariantMap{{"adminNotificationEnableState", true}}));
    job.services->startJob();
    job.services->sendNotificationReports("Completed Successfully");
    ASSERT_TRUE(PropertyList::write(admin, QVariantMap{{"adminNotificationEnableState", false}}));
    job.services->startJob();
    job.services->sendNotificationReports("Completed Successfully");
    ASSERT_TRUE(pumpUntil([&] { return notes() > before; }, 10000));
    ASSERT_TRUE(drained(*monitor));
    EXPECT_EQ(notes(), before + 1) << "the blocked report told nothing";
    resetFlags();
}

TEST(LegacyJobSummaryLines, TheCountsAsTheSummaryStatesThem)
{
    using Input = LegacyJobSummary::SummaryInput;
    struct Case {
        const char *name;
        Input input;
        QStringList summaryHas;
        QStringList summaryLacks;
    };
    Input capped;
    capped.counts = {10, 12, 3, 0};
    Input recounted;
    recounted.counts = {10, 4, 0, 9};
    recounted.filesInSync = 3;
    Input restore;
    restore.restore = true;
    restore.counts = {5, 0, 0, 0};
    Input plain;
    plain.plainAccount = true;
    plain.counts = {10, 5, 0, 0};
    plain.filesInSync = 5;
    Input dedup = plain;
    dedup.plainAccount = false;
    const QList<Case> cases{
        {"success capped to the files considered, less verification failures", capped,
         {"Files backed up now: 7, Size: ", "failed verification -- update retained"}, {}},
        {"failures recounted from what was neither sent nor present", recounted, {"Files failed to backup: 3 "}, {}},
        {"a restore with nothing restored has no restored-now line", restore,
         {"Files considered for restore: 5 "}, {"Files restored now"}},
        {"a plain account marks the files present and explains the Trash", plain,
         {"Files already present* in your account: 5 ", "If files are in Trash"}, {}},
        {"a dedup account gets neither", dedup, {"Files already present in your account: 5 "},
         {"present*", "If files are in Trash"}},
    };
    for (const Case &c : cases) {
        const QString summary = LegacyJobSummary::summaryLines(c.input).summaryFile.join('\n');
        for (const QString &text : c.summaryHas)
            EXPECT_TRUE(summary.contains(text)) << c.name << ": " << summary.toStdString();
        for (const QString &text : c.summaryLacks)
            EXPECT_FALSE(summary.contains(text)) << c.name << ": " << summary.toStdString();
    }
    EXPECT_TRUE(LegacyJobSummary::summaryLines(capped).daemonSession.join('\n').contains("Files backed up now: 7 Size: "));
}

// A job of the per-job path is told and closed with its own counts and names: the monitors hear of
// its start, its report counts its files, and the controller's counters (the in-controller
// driver's) and the scheduled job's window stay as they were.
TEST_F(LegacyJobServicesLink, APerJobJobIsToldAndClosedWithItsOwnCounts)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    startServer();
    auto monitor = bound(profile, "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    controller.setGQuarvelUserName("other");
    controller.setMTotalFileCount(99);
    controller.setMSuccessCount(1);
    controller.setMFailureCount(98);
    const QString settings =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsFilePath"), profile, {"acct"});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"desktopNotfnStateOfRestore", true}}));

    LegacyJobSessionServices::JobTotals totals;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = "acct";
    job.profile = profile;
    job.restore = true;
    job.total = 4;
    job.success = 4;
    job.sessionLogPath = homes.path() + "/12-15-2026-09-00-00";
    job.computerName = "Work";
    totals.job = job;

    services->startJob();
    services->jobStarted(job);
    ASSERT_TRUE(waitForType(*monitor, "InProgressLog"));
    const QVariantMap started = frameOfType(*monitor, "InProgressLog").value("data").toMap();
    EXPECT_EQ(started.value("Status").toString(), "Inprogress");
    EXPECT_EQ(started.value("opType").toString(), "Restore");
    EXPECT_EQ(started.value("TotalFileCount").toString(), "4");
    EXPECT_EQ(started.value("username").toString(), "acct");

    LegacyJobSessionServices::closeJob(totals, "Completed Successfully");
    ASSERT_TRUE(waitForType(*monitor, "ShowDesktopNotification")) << daemonTrace(*bundle).right(3000).toStdString();
    const QVariantMap details = frameOfType(*monitor, "ShowDesktopNotification").value("data").toMap();
    EXPECT_EQ(details.value("ScheduledType").toString(), "Restore");
    EXPECT_EQ(details.value("SuccessCount").toInt(), 4);
    EXPECT_EQ(details.value("TotalCount").toInt(), 4);
    EXPECT_FALSE(details.contains("FailureCount"));
    EXPECT_EQ(details.value("SessionLogPath").toString(), job.sessionLogPath);
    ASSERT_TRUE(drained(*monitor));
    EXPECT_EQ(controller.mTotalFileCount(), 99);
    EXPECT_EQ(controller.mSuccessCount(), 1);
    EXPECT_EQ(controller.mFailureCount(), 98);
    for (const QVariantMap &frame : monitor->frames())
        EXPECT_NE(frame.value("type").toString(), "ScheduledBackupStatus") << "no scheduled job's window to close";
}

// A scheduled online backup of a plain storage account stars the files already present and says
// why; drives gone during the job are noted in its session log; a successful job without a session
// log gets one that the record names.
TEST_F(LegacyJobServicesLink, ClosingASessionStarsTrashCountsAndNotesMissingDrives)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    // The console user's home is there, as every signed-in user's is; the engine never makes one.
    ASSERT_TRUE(QDir().mkpath(SystemLocations::homeDirectoryForProfile(profile)));
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const AccountInformation::SignedIn signedIn(profile);
    ASSERT_TRUE(AccountInformation::write("acct", QVariantMap{{"dedup", "off"}}, profile));
    controller.setGQuarvelUserName("acct");
    controller.setMTotalFileCount(10);
    controller.setMSuccessCount(6);
    controller.setMFileInSyncCount(4);
    controller.setMFailureCount(0);
    const QString sessionLog = homes.path() + "/12-15-2026-09-00-00.log";
    controller.setMSessionFilePath(sessionLog);
    {
        std::lock_guard lock(controller.driverState().lock());
        controller.driverState().ejectedVolumeSetForScheduleBackup = {"/media/u/Gone"};
    }

    EXPECT_EQ(services->uploadSessionLog("Completed Successfully"), "Success");
    const QDomElement record =
        lastDayRecord(pathForApplicationFile(controller, EngineFile::SessionLogsNewFolderPath));
    ASSERT_FALSE(record.isNull());
    const QString content = record.firstChildElement("content").text();
    EXPECT_TRUE(content.contains("Files already present* in your account: 4 !!!")) << content.toStdString();
    EXPECT_TRUE(content.contains("* If files are in Trash, they may be restored directly")) << content.toStdString();
    QFile log(sessionLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("NOTE:  Files / folders may not be considered for backup if the selected "
                                 "drives are disconnected."));
    EXPECT_TRUE(logText.contains("\nEnd Time: ")) << "the session log ends with the record's time";
    std::lock_guard lock(controller.driverState().lock());
    controller.driverState().ejectedVolumeSetForScheduleBackup.clear();
}

// A local job's record counts the files already on its drive or device, not in the account.
TEST_F(LegacyJobServicesLink, ALocalJobsRecordCountsFilesPresentOnTheDevice)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    LegacyJobSessionServices::JobTotals totals;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = "acct";
    job.profile = profile;
    job.local = true;
    job.total = 5;
    job.inSync = 2;
    job.success = 3;
    totals.job = job;
    // The job's session log folder is there already.
    const QString logs = QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {});
    ASSERT_TRUE(QDir().mkpath(logs + "/Backup"));
    services->startJob();
    services->setJobTotals(totals);
    EXPECT_EQ(services->uploadSessionLog("Completed Successfully"), "Success");
    const QString folder = logs + "/LOGXML";
    QFile day(folder + '/' + QDate::currentDate().toString("MM-dd-yyyy") + ".xml");
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << day.fileName().toStdString() << daemonTrace(*bundle).right(1500).toStdString();
    const QString text = QString::fromUtf8(day.readAll());
    EXPECT_TRUE(text.contains("Files already present in your device: 2!!!")) << text.toStdString();
    EXPECT_FALSE(text.contains("present in your account")) << text.toStdString();
}

// A scheduled restore is the account's last activity for the console, and the monitors still hear
// how it ended.
TEST_F(LegacyJobServicesLink, AScheduledRestoreIsTheLastActivityAndReachesTheMonitors)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    startServer();
    auto monitor = bound(profile, "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    controller.setGQuarvelUserName("acct");
    controller.setIsRestore(true);
    controller.setMTotalFileCount(2);
    controller.setMSuccessCount(1);
    controller.setMFailureCount(1);
    QList<QVariantMap> notices;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "logOperationStatus", nullptr, [&](const Notification &n) { notices.append(n.userInfo); });

    EXPECT_EQ(services->uploadSessionLog("Restore location does not exist"), "Failure");
    ASSERT_TRUE(waitForType(*monitor, "InProgressLog"));
    ASSERT_TRUE(pumpUntil([&] { return !notices.isEmpty(); }));
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].value("Type").toString(), "LastActivity");
    EXPECT_EQ(notices[0].value("UserName").toString(), "acct");
    EXPECT_EQ(notices[0].value("Data").toMap().value("AlertString").toString(), "Restore location does not exist");
    controller.setIsRestore(false);
}

// A job of the per-job path is recorded by its own outcome, whatever the in-controller driver
// counted for its jobs: the word kept, the day file's status, the monitors' notice and the remote
// status all follow the job. The job's word is decided as the job decides it.
TEST_F(LegacyJobServicesLink, APerJobJobsOutcomeComesFromItsOwnCounts)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    startServer();
    auto monitor = bound(profile, "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString logs =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {});
    ASSERT_TRUE(QDir().mkpath(logs + "/Backup"));
    QList<QVariantMap> notices;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "logOperationStatus", nullptr, [&](const Notification &n) { notices.append(n.userInfo); });

    enum class End { Success, Failure, Cancel, OverQuota };
    struct Case {
        const char *name;
        End end;
        QString text;
        qint32 jobFailed, jobDone;
        qint32 driverFailed, driverDone;
        QString word, remote;
        // The alert told with the status (a failure's only) and the one in the day record.
        QString alert;
        QString recordAlert;
    };
    const std::vector<Case> cases{
        {"a failed job beside a clean driver", End::Failure, "Unexpected error", 4, 6, 0, 50, "Failure",
         "1_0", "\nUnable to continue the operation. \nReason: Unexpected error.", "Unexpected error"},
        {"a failure without a text", End::Failure, "", 4, 6, 0, 0, "Failure", "1_0",
         "\nUnable to continue the operation.", "Some files / folders could not be backed up due to an unexpected error"},
        {"a good job after a failed driver run", End::Success, "Completed Successfully", 0, 10, 50, 0,
         "Success", "0_0", "", ""},
        {"a failure with few failed files", End::Failure, "Unexpected error", 3, 97, 0, 0, "Success*", "0_0", "",
         "Unexpected error"},
        {"the same share beyond the driver's", End::Failure, "Unexpected error", 3, 97, 90, 10, "Success*",
         "0_0", "", "Unexpected error"},
        {"a connection failure", End::Failure, LegacyJobEnding::kConnectionFailed, 1, 99, 0, 0, "Failure",
         "1_0", "\nUnable to continue the operation. \nReason: " + LegacyJobEnding::kConnectionFailed + ".",
         LegacyJobEnding::kConnectionFailed},
        {"a cancelled job", End::Cancel, "Backup operation cancelled force fully", 0, 2, 0, 9, "Cancelled", "2_0", "",
         ""},
        // Over the quota: no status notice.
        {"a job over its quota", End::OverQuota, "Quota Exceeded", 0, 3, 0, 0, "Failure", "", "",
         "Backup operation failed with over quota"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        controller.setGQuarvelUserName("other");
        controller.setMTotalFileCount(c.driverFailed + c.driverDone);
        controller.setMSuccessCount(c.driverDone);
        controller.setMFailureCount(c.driverFailed);
        LegacyJobSessionServices::JobTotals totals;
        LegacyJobSessionServices::JobTotals::JobCounts job;
        job.account = "acct";
        job.profile = profile;
        job.total = c.jobFailed + c.jobDone;
        job.success = c.jobDone;
        job.failures = c.jobFailed;
        job.statusWord =
            c.end == End::Success     ? LegacyJobStatus::kSuccess
            : c.end == End::OverQuota ? LegacyJobStatus::kFailure
            : c.end == End::Cancel
                ? LegacyJobStatus::kCancelled
                : LegacyJobStatus::failedBackupWord(c.jobFailed, c.jobDone, c.text,
                                                    LegacyJobStatus::allowedFailurePercent("acct", profile));
        job.failedEnd = c.end == End::Failure;
        job.overQuotaEnd = c.end == End::OverQuota;
        job.errorText = job.failedEnd ? c.text : QString();
        totals.job = job;
        notices.clear();
        const auto logNotices = [&] {
            QList<QVariantMap> found;
            for (const QVariantMap &frame : monitor->frames())
                if (frame.value("type").toString() == "InProgressLog")
                    found << frame.value("data").toMap();
            return found;
        };
        const qsizetype noticesBefore = logNotices().size();
        services->startJob();
        services->setJobTotals(totals);
        EXPECT_EQ(services->uploadSessionLog(c.text.isEmpty() ? QStringLiteral("Failure") : c.text), c.word);

        const QDomElement record = lastDayRecord(logs);
        ASSERT_FALSE(record.isNull());
        EXPECT_EQ(record.firstChildElement("status").text(), c.word);
        EXPECT_EQ(record.firstChildElement("alert").text(), c.recordAlert);

        ASSERT_TRUE(pumpUntil([&] { return logNotices().size() > noticesBefore; }, 10000));
        EXPECT_EQ(logNotices().last().value("Status").toString(), c.word);
        if (c.remote.isEmpty()) {
            EXPECT_TRUE(notices.isEmpty()) << "no status notice";
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices.last().value("Data").toMap().value("Status").toString(), c.remote);
        EXPECT_EQ(notices.last().value("Data").toMap().value("AlertString").toString(), c.alert);
    }
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A per-job restore that ran to its end is the account's last activity for the console only when
// the account is a sub-account; a cancelled one is not.
TEST_F(LegacyJobServicesLink, APerJobRestoreIsASubAccountsLastActivity)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    startServer();
    auto monitor = bound(profile, "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString logs =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {});
    ASSERT_TRUE(QDir().mkpath(logs + "/Restore"));
    const QString signIn = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LoginDetailsFilePath")), {SystemLocations::homeDirectoryForProfile(profile), "acct"}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(signIn).absolutePath()));
    QList<QVariantMap> notices;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        "logOperationStatus", nullptr, [&](const Notification &n) { notices.append(n.userInfo); });

    struct Case {
        const char *name;
        bool subAccount;
        QString word;
        bool lastActivity;
    };
    const std::vector<Case> cases{{"a sub-account's restore", true, LegacyJobStatus::kSuccess, true},
                                  {"a sub-account's failed restore", true, LegacyJobStatus::kFailure, true},
                                  {"a sub-account's cancelled restore", true, LegacyJobStatus::kCancelled, false},
                                  {"an account's own restore", false, LegacyJobStatus::kSuccess, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap details{{"isVorn", true}, {"Username", "acct"}, {"Password", "pw"}, {"EPassword", "pw"}};
        if (c.subAccount)
            details.insert("ParentAccount", "parent");
        ASSERT_TRUE(PropertyList::write(signIn, details));
        LegacyJobSessionServices::JobTotals totals;
        LegacyJobSessionServices::JobTotals::JobCounts job;
        job.account = "acct";
        job.profile = profile;
        job.restore = true;
        job.total = 2;
        job.success = c.word == LegacyJobStatus::kFailure ? 1 : 2;
        job.failures = c.word == LegacyJobStatus::kFailure ? 1 : 0;
        job.statusWord = c.word;
        totals.job = job;
        notices.clear();
        const qsizetype framesBefore = monitor->frames().size();
        services->startJob();
        services->setJobTotals(totals);
        services->uploadSessionLog(c.word == LegacyJobStatus::kFailure ? QStringLiteral("Failure") : c.word);
        // The monitors' notice comes after any status notice.
        ASSERT_TRUE(pumpUntil([&] { return monitor->frames().size() > framesBefore; }, 10000));
        pumpUntil([&] { return !notices.isEmpty(); }, 500);
        if (c.lastActivity) {
            ASSERT_EQ(notices.size(), 1);
            EXPECT_EQ(notices[0].value("Type").toString(), "LastActivity");
            EXPECT_EQ(notices[0].value("UserName").toString(), "acct");
            EXPECT_FALSE(notices[0].contains("Data")) << "its text is not told";
        } else {
            EXPECT_TRUE(notices.isEmpty());
        }
    }
    NotificationCenter::defaultCenter().removeObserver(token);
}

// A per-job backup's record is its own: the status its keeper holds, the operation code of an
// interactive backup, the counts as the job gives them, and the name of the job's operation log,
// which goes up with the record (the engine's own uploader log stays where it was).
TEST_F(LegacyJobServicesLink, APerJobBackupsRecordNamesItsOwnKeepersStatusAndLog)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString logs =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {});
    ASSERT_TRUE(QDir().mkpath(logs + "/Backup"));
    const QString signIn = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LoginDetailsFilePath")), {SystemLocations::homeDirectoryForProfile(profile), "acct"}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(signIn).absolutePath()));
    ASSERT_TRUE(PropertyList::write(signIn, QVariantMap{{"isVorn", true}, {"Username", "acct"}, {"Password", "pw"},
                                                        {"EPassword", "pw"}}));
    ClientOnlineLogController keeper;
    keeper.SetSessionPath(homes.path() + "/keeper");
    keeper.AppendOperationMessage("Backed up  successfully,");
    const QString keeperLog = keeper.OperationSessionFile();
    ASSERT_FALSE(keeperLog.isEmpty());
    keeper.setOperationStatus("Success*");

    LegacyJobSessionServices::JobTotals totals;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = "acct";
    job.profile = profile;
    job.total = 10;
    job.inSync = 5;
    job.success = 4;
    job.failures = 1;
    job.sessionLogPath = logs + "/Backup/12-15-2026-09-00-00";
    job.startTime = "12/15/2026 09:00:00 AM";
    job.statusWord = LegacyJobStatus::kSuccess;
    job.failedEnd = true;
    job.errorText = "Unexpected error";
    job.keeper = &keeper;
    totals.job = job;
    services->startJob();
    services->setJobTotals(totals);
    services->uploadSessionLog("Unexpected error");

    const QDomElement record = lastDayRecord(logs);
    ASSERT_FALSE(record.isNull());
    EXPECT_EQ(record.firstChildElement("status").text(), "Success*");
    EXPECT_EQ(record.firstChildElement("optype").text(), "1");
    EXPECT_EQ(record.firstChildElement("files").text(), "10");
    EXPECT_EQ(record.firstChildElement("backedupfiles").text(), "9");
    EXPECT_EQ(record.firstChildElement("alert").text(), "Unexpected error");
    EXPECT_EQ(record.firstChildElement("logfile").text(), job.sessionLogPath);
    const QString content = record.firstChildElement("content").text();
    EXPECT_TRUE(content.contains("!!!Success*!!!Backup Start Time : 12/15/2026 09:00:00 AM!!!Backup End Time : "))
        << content.toStdString();
    EXPECT_TRUE(content.endsWith("Files considered for Backup: 10!!!Files already present in your account: 5!!!"))
        << content.toStdString();
    // The job's operation log went up with the record, which names it.
    EXPECT_EQ(record.firstChildElement("lpath").text(), QFileInfo(keeperLog).fileName());
    EXPECT_FALSE(QFileInfo::exists(keeperLog));
    EXPECT_TRUE(keeper.OperationSessionFile().isEmpty());
}

// A restore from a local backup disk is told and recorded as one: the monitors hear "Local
// Restore", and its record carries that operation's code and names no uploaded log.
TEST_F(LegacyJobServicesLink, ALocalDiskRestoreIsToldAndRecordedAsOne)
{
    const QString profile = selfName();
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    startServer();
    auto monitor = bound(profile, "acct", true);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    const QString logs =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("SessionLogsNewFolderPath"), profile, {});
    ASSERT_TRUE(QDir().mkpath(logs + "/Restore"));
    LegacyJobSessionServices::JobTotals totals;
    LegacyJobSessionServices::JobTotals::JobCounts job;
    job.account = "acct";
    job.profile = profile;
    job.restore = true;
    job.localRestore = true;
    job.total = 3;
    job.inSync = 1;
    job.success = 2;
    job.statusWord = LegacyJobStatus::kSuccess;
    totals.job = job;
    services->startJob();
    services->jobStarted(job);
    ASSERT_TRUE(waitForType(*monitor, "InProgressLog"));
    EXPECT_EQ(frameOfType(*monitor, "InProgressLog").value("data").toMap().value("opType").toString(), "Local Restore");
    services->setJobTotals(totals);
    services->uploadSessionLog("Completed Successfully");

    const QDomElement record = lastDayRecord(logs);
    ASSERT_FALSE(record.isNull());
    EXPECT_EQ(record.firstChildElement("optype").text(), "15");
    EXPECT_TRUE(record.firstChildElement("lpath").isNull());
    EXPECT_EQ(record.firstChildElement("status").text(), "Success");
    EXPECT_TRUE(record.firstChildElement("content").text().endsWith(
        "Files considered for Local Restore: 3!!!Files already present in the restore location: 1!!!"));
}
