// The end of a job of the older path as the stand-in service receives it over verified HTTPS: a
// storage-service account's backup summed up to the account server, and the e-mail report.
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/foundation/QuarvelScheduleItem.h"
#include "common/platform/PropertyList.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/driver/DriverState.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/shell/FilePathAPIs.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/LegacyJobSummary.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The session log's upload runs on a thread of its own that writes in the bundle's folders: the
// test waits for it before they go, or it makes them again after the test has ended.
struct UploadsWaitedFor {
    ~UploadsWaitedFor() { OnlineLogController::SharedOnlineLogController()->waitForUploads(); }
};

} // namespace

TEST(LegacySessionSummary, AStorageAccountsBackupIsSummedUpToTheAccountServer)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir homes;
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    UploadsWaitedFor uploads;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    qputenv("ZP_CONSOLE_USER", TcpPeerCredentials::userNameForUid(::geteuid()).toUtf8());

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    LegacyJobServices services(controller);
    controller.setGQuarvelUserName("ann");
    controller.setGuserName("ann");
    controller.setMIsVornUser(true);
    controller.setMTotalFileCount(4);
    controller.setMSuccessCount(3);
    controller.setMFileInSyncCount(1);
    User::sharedUser()->setPassword("p&w=1");
    LegacyJobServices::JobTotals totals;
    totals.backedUpBytes = 3 * 1024 * 1024;
    services.setJobTotals(totals);

    EXPECT_EQ(services.uploadSessionLog("Completed Successfully"), "Success");

    QList<QVariantMap> posts;
    for (const QVariantMap &call : service.journal())
        if (call.value("path") == "/cgi-bin/quarvel_backup_summary.cgi")
            posts << call;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value("method").toString(), "POST");
    const QByteArray body = posts.first().value("body").toByteArray();
    EXPECT_TRUE(body.startsWith("username=ann&password=p%26w%3D1&device_type=2&backup_status=S&")) << body.constData();
    EXPECT_TRUE(body.contains("&backup_file_count=4&backup_success_file_count=3&backup_failure_file_count=0"
                              "&existing_file_count=1"))
        << body.constData();
    // The summary carries the job's transferred size and the computer's folder in the account.
    const QString size = stringByAddingRFC3875PercentEscapesUsingEncodingForKey(
        ZPUtility::formatedFileSizeAsString(totals.backedUpBytes));
    EXPECT_TRUE(body.contains(("&backup_quota=" + size + "&").toUtf8())) << body.constData();
    QString computer = ZPUtility::mpcName().mid(1);
    if (computer.endsWith("_MAC"))
        computer.chop(4);
    EXPECT_TRUE(body.contains(
        ("&device_name=" + stringByAddingRFC3875PercentEscapesUsingEncodingForKey(computer) + "&").toUtf8()))
        << body.constData();
}

TEST(LegacySessionSummary, TheEmailReportGoesOutOnlyThroughItsGateWithEveryValueEscaped)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir homes;
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    UploadsWaitedFor uploads;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    const QString profile = TcpPeerCredentials::userNameForUid(::geteuid());
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    const auto services = installLegacyJobServices(controller);
    ASSERT_TRUE(services);
    auto item = std::make_shared<QuarvelScheduleItem>();
    item->setQuarvelUserName("ann");
    item->setUsername("ann: " + profile);
    item->setProfileName(profile);
    controller.setGCurrentSchedule(item);
    controller.setGQuarvelUserName("ann");
    const QString settings =
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("NotificationDetailsFilePath"), profile, {"ann"});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_TRUE(PropertyList::write(settings, QVariantMap{{"emailEnableState", 1},
                                                          {"notifyMe", 0},
                                                          {"emailIDs", "a@x.example; b&c=d@y.example"}}));
    const auto mails = [&service] {
        QList<QVariantMap> posts;
        for (const QVariantMap &call : service.journal())
            if (call.value("path") == "/cgi-bin/Notify_email_quarvel")
                posts << call;
        return posts;
    };

    // An ordinary end passes no e-mail through the gate.
    services->sendNotificationReports("Completed Successfully");
    EXPECT_TRUE(mails().isEmpty());

    services->startJob();
    services->sendNotificationReports("Backup has been skipped due to low battery");
    const QList<QVariantMap> posts = mails();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value("method").toString(), "POST");
    EXPECT_EQ(posts.first().value("contentType").toString(), "application/x-www-form-urlencoded");
    const QByteArray body = posts.first().value("body").toByteArray();
    EXPECT_TRUE(body.startsWith("EMAIL=a%40x.example%2C%2Cb%26c%3Dd%40y.example&SUBJECT=")) << body.constData();
    EXPECT_EQ(body.count('&'), 2) << "no text of the report adds a field: " << body.constData();

    // Counts the job still owes the e-mail are written even when no file was considered, once.
    const auto content = [&mails](qsizetype index) {
        const QByteArray form = mails().at(index).value("body").toByteArray();
        return QUrl::fromPercentEncoding(form.mid(form.indexOf("&CONTENT=") + 9));
    };
    services->startJob();
    {
        DriverState &state = controller.driverState();
        std::lock_guard lock(state.lock());
        state.shouldSendEmailNotification = true;
    }
    services->sendNotificationReports("Backup has been skipped due to low battery");
    ASSERT_EQ(mails().size(), 2);
    EXPECT_TRUE(content(1).contains("Files considered for backup: 0 \n")) << content(1).toStdString();
    services->startJob();
    services->sendNotificationReports("Backup has been skipped due to low battery");
    ASSERT_EQ(mails().size(), 3);
    EXPECT_FALSE(content(2).contains("Files considered for backup")) << content(2).toStdString();

    // The e-mail of a job whose end is followed by the power-off its account asked for says so;
    // a continuous backup, which never powers the machine off, does not.
    const QString defaults = pathForApplicationFile(controller, EngineFile::ApplicationUserDefault);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).path()));
    ASSERT_TRUE(
        PropertyList::write(defaults, QVariantMap{{"ann", QVariantMap{{"PowerAfterScheduledJob ", true}}}}));
    for (const bool continuous : {true, false}) {
        SCOPED_TRACE(continuous ? "continuous" : "scheduled");
        services->startJob();
        services->summary().notePowerOffAfterJob("ann", continuous);
        services->sendNotificationReports("Backup has been skipped due to low battery");
        const QString mail = content(mails().size() - 1);
        EXPECT_EQ(mail.contains("You have selected full power shutdown option, now Mac is shutting down."),
                  !continuous)
            << mail.toStdString();
    }
    EXPECT_FALSE(controller.mIsShuttingDown()) << "the e-mail that said so cleared it";
}

namespace {

QString findFile(const QString &root, const QString &name)
{
    QDirIterator it(root, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

TEST(LegacySessionSummary, TheClosedSessionKeepsItsCountsUploadTimeAndFullRecord)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir homes;
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
    overrides.insert("RootUserFolder", homes.path() + "/root/%@");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    UploadsWaitedFor uploads;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    const QString profile = TcpPeerCredentials::userNameForUid(::geteuid());
    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    // The console user's home is there, as every signed-in user's is; the engine never makes one.
    ASSERT_TRUE(QDir().mkpath(homes.path() + "/" + profile));

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    LegacyJobServices services(controller);
    controller.setGQuarvelUserName("ann");
    controller.setGuserName("ann");
    controller.setMTotalFileCount(5);
    controller.setMSuccessCount(2);
    controller.setMFileInSyncCount(1);
    controller.setMFailureCount(2);
    LegacyJobServices::JobTotals totals;
    totals.backedUpBytes = 2048;
    totals.scheduledStart = QDateTime(QDate(2026, 12, 15), QTime(13, 4, 5));
    services.setJobTotals(totals);

    EXPECT_EQ(services.uploadSessionLog("Completed Successfully"), "Failure");

    const QString counts = findFile(homes.path(), "FileCountInfo.plist");
    if (counts.isEmpty()) {
        QFile trace(bundle.pathForKey("DaemonTraceFilePath"));
        trace.open(QIODevice::ReadOnly);
        ADD_FAILURE() << trace.readAll().right(1500).constData();
    }
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_TRUE(counts.contains("/SessionUpload/")) << counts.toStdString();
    const QVariantMap written = PropertyList::readDictionary(counts);
    EXPECT_EQ(written.value("FileCount").toString(), "5");
    EXPECT_EQ(written.value("AlreadyPresent").toString(), "1");
    EXPECT_EQ(written.value("SuccessCount").toString(), "2");
    EXPECT_EQ(written.value("FailureCount").toString(), "2");
    EXPECT_NE(written.value("totalSize").toString(), "0");
    const QString time = findFile(homes.path(), "BackupTime.txt");
    ASSERT_FALSE(time.isEmpty());
    QFile timeFile(time);
    ASSERT_TRUE(timeFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(timeFile.readAll()), "MM/dd/yyyy hh:mm:ss AP").isValid());

    QFile dayFile(pathForApplicationFile(controller, EngineFile::SessionLogsNewFolderPath) + "/LOGXML/" +
                  QDate::currentDate().toString("MM-dd-yyyy") + ".xml");
    ASSERT_TRUE(dayFile.open(QIODevice::ReadOnly)) << dayFile.fileName().toStdString();
    const QString record = QString::fromUtf8(dayFile.readAll());
    EXPECT_TRUE(record.contains("!!!Backup Start Time : 12/15/2026 01:04:05 PM!!!Backup End Time : ")) << record.toStdString();
    EXPECT_TRUE(record.contains(" Version: ")) << record.toStdString();
    EXPECT_TRUE(record.contains("Files backed up now: 2 Size: ")) << record.toStdString();
    EXPECT_TRUE(record.contains("<size>2048</size>")) << record.toStdString();
    EXPECT_FALSE(record.contains("<duration></duration>")) << record.toStdString();
}

TEST(LegacySessionSummary, AContinuousBackupHandsItsCompletionLinesToTheSessionLog)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir homes;
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
    overrides.insert("RootUserFolder", homes.path() + "/root/%@");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    UploadsWaitedFor uploads;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    qputenv("ZP_CONSOLE_USER", TcpPeerCredentials::userNameForUid(::geteuid()).toUtf8());

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    LegacyJobServices services(controller);
    controller.setGQuarvelUserName("ann");
    controller.setMISCDPBackupRunning(true);
    controller.setMTotalFileCount(3);
    controller.setMSuccessCount(3);
    services.uploadSessionLog("Completed Successfully");

    const QString lines = OnlineLogController::SharedOnlineLogController()->cdpcompllog();
    EXPECT_TRUE(lines.startsWith("Username - ann\nBackup Start Time : ")) << lines.toStdString();
    EXPECT_TRUE(lines.endsWith("\nFiles considered for Backup: 3\nFiles backed up now: 3\n" + QString(92, '_')))
        << lines.toStdString();
}
