#include "tests/app/shell/RecordingViews.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/support/AppViewsTestAccess.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/QVQuotaQueryTestAccess.h"
#include "tests/support/QVSessionSignalTestAccess.h"
#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/foundation/AccountQuotaFile.h"
#include "app/foundation/AppOnlineLogController.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"
#include "app/shell/QVFormRequest.h"
#include "app/shell/QVMainController.h"
#include "app/shell/QVQuotaLine.h"
#include "app/shell/QVQuotaQuery.h"
#include "app/shell/QVQuotaStore.h"
#include "app/shell/QVSignInBridge.h"
#include "app/shell/QVSyncAccount.h"
#include "app/views/QVTabViewController.h"
#include "app/shell/QVSessionSignal.h"
#include "app/signin/QVAccountFiles.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("quota.user@example.com");
const QString kPassword = QStringLiteral("p&ss+w=rd");
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

struct ScriptedPresenter : QVAlertPresenter {
    QList<QVAlertRequest> shown;
    int answer = 0;
    int present(const QVAlertRequest &request) override
    {
        shown.append(request);
        return answer;
    }
};

QString myName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("nobody");
}

// The main controller against the stand-in service: the quota line (the rsync recalculation, the
// listing details, the after-backup update, the alert's upgrade page) and the session uploads.
class ControllerServicesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shelltest::ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(kAccount, kPassword, 0, QString(), 10 * kGiB));
        QVariantMap overrides = service.bundleOverrides();
        // No transfer engine: the session-log upload run fails at once; its files stay.
        overrides.insert("ExecuterPathVorn", QStringLiteral("/nonexistent/qvornutil"));
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed, overrides);
        qputenv("ZP_CONSOLE_USER", myName().toLocal8Bit());
        User *user = User::sharedUser();
        user->setUserName(kAccount);
        user->setPassword(kPassword);
        user->setVornUser(false);
        user->setMIsSubAccount(false);
        user->setWebServerIP(QStringLiteral("127.0.0.1:%1").arg(service.port()));
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
        ZPUtilityBase::setTabViewPlanType(0);

        QVMainControllerOptions options;
        options.isRoot = [] { return false; };
        options.exitProcess = [](int) {};
        options.launchMonitor = [] {};
        options.expectedPortFileOwner = ::geteuid();
        options.useSystemBus = false;
        options.reconnectSchedule = [](int, std::function<void()>) {};
        options.openURL = [this](const QUrl &url) { opened << url; };
        options.later = [this](int delay, std::function<void()> work) {
            delayed.append({delay, std::move(work)});
        };
        options.clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(17, 5, 6)).toMSecsSinceEpoch(); };
        controller = std::make_unique<QVMainController>(options);
        controller->setSignInHandler(&views.signIn);
        controller->setAlertPresenter(&presenter);
        ASSERT_TRUE(controller->awakeFromNib());
        controller->setViews(views.set());
    }

    void TearDown() override
    {
        app::AppOnlineLogController::SharedOnlineLogController()->waitForUploads();
        controller.reset();
        qunsetenv("ZP_CONSOLE_USER");
    }

    QVTabViewController *tabs() const { return controller->mTabViewController(); }
    // The transfer engine becomes a shell script that prints `answer` (the quota question's line).
    void useQuotaEngine(const QByteArray &answer)
    {
        const QString engine = bundle->root() + QStringLiteral("/quota-engine");
        QFile script(engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + answer + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVariantMap table = bundle->table();
        table.insert(QStringLiteral("ExecuterPathVorn"), engine);
        ASSERT_TRUE(PropertyList::write(bundle->bundlePath() + QStringLiteral("/Localizable.plist"), table));
        reloadZPLocalizedStringTable();
    }
    QString label() const { return tabs()->mQuotaLable->text(); }
    bool busy() const { return !tabs()->QuotaCalculationIndicator->isHidden(); }
    QString ldbDetails() const
    {
        return QVAccountFiles::setting(QStringLiteral("LDBDetailsFilePath"), kAccount);
    }
    void writeLdbDetails(const QVariantMap &details)
    {
        QDir().mkpath(QFileInfo(ldbDetails()).absolutePath());
        ASSERT_TRUE(PropertyList::write(ldbDetails(), details));
    }
    QList<QVariantMap> calls(const QString &path) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &call : service.journal())
            if (call.value("path").toString() == path)
                found << call;
        return found;
    }

    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    recording::Views views;
    ScriptedPresenter presenter;
    std::unique_ptr<QVMainController> controller;
    QList<QUrl> opened;
    QList<QPair<int, std::function<void()>>> delayed;
};

TEST_F(ControllerServicesTest, AnRsyncSignInWithoutAUsedSizeRecalculatesThroughTheAccountScript)
{
    writeLdbDetails({{"Is listing done for recalculate", true}, {"isLDBOperationInProgress", false}});
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(10 * kGiB)}});
    ASSERT_NE(QVMainControllerTestAccess::quotaLine(*controller), nullptr);
    EXPECT_TRUE(QVMainControllerTestAccess::quotaLine(*controller)->isJobInProgress());
    EXPECT_EQ(label(), QStringLiteral("Calculating Quota..."));
    EXPECT_TRUE(busy());
    ASSERT_NE(controller->rsyncQuotaTimer(), nullptr);
    EXPECT_EQ(controller->rsyncQuotaTimer()->interval(), 30000);

    QTRY_VERIFY_WITH_TIMEOUT(!QVMainControllerTestAccess::quotaLine(*controller)->isJobInProgress(), 20000);
    const QList<QVariantMap> asked = calls(QStringLiteral("/cgi-bin/recalculate_mac.cgi"));
    ASSERT_EQ(asked.size(), 1);
    // Both values percent-escaped: the password's "&", "+" and "=" stay inside it.
    const QString form = QString::fromUtf8(asked.first().value("body").toByteArray());
    EXPECT_EQ(form, QStringLiteral("USER=quota.user%40example.com&PASSWD=p%26ss%2Bw%3Drd"));
    EXPECT_EQ(asked.first().value("contentType").toString(),
              QStringLiteral("application/x-www-form-urlencoded"));
    EXPECT_FALSE(asked.first().value("userAgent").toString().isEmpty());

    // The service answered "<total KB>:<used KB>": stored in MB, shown in bytes.
    const QVariantMap stored = QVQuotaStore::getQuotaDetails(kAccount);
    EXPECT_DOUBLE_EQ(stored.value(QVQuotaStore::kTotalKey).toDouble(), 10240.0);
    EXPECT_DOUBLE_EQ(stored.value(QVQuotaStore::kUsedKey).toDouble(), 0.0);
    EXPECT_EQ(label(), QVQuotaStore::usedText(0, 10240));
    EXPECT_FALSE(busy());
    // The engine is asked for the listing the recalculation needs: the account is queued with
    // "quta", which carries no set.
    const QVariantMap requests = PropertyList::readDictionary(QVAccountFiles::catalogue(QVAccountFiles::BGFilePath));
    EXPECT_EQ(requests.value("Users").toStringList(), QStringList{kAccount});
    EXPECT_FALSE(requests.contains(kAccount));
    // Both listing marks cleared, so the engine's refresh rebuilds instead of keeping its listing.
    const QVariantMap marks = PropertyList::readDictionary(ldbDetails());
    EXPECT_EQ(marks.value("Is listing done for recalculate"), QVariant(false));
    EXPECT_EQ(marks.value("Should perform listing for recalculate"), QVariant(false));
    EXPECT_EQ(marks.value("isLDBOperationInProgress"), QVariant(false));

    controller->stopRsyncQuotaTimer();
    EXPECT_EQ(controller->rsyncQuotaTimer(), nullptr);
}

TEST_F(ControllerServicesTest, AFailedRecalculationIsAskedAgainAndKeepsTheBusyState)
{
    service.stop();
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(kGiB)}});
    QVQuotaLine *line = QVMainControllerTestAccess::quotaLine(*controller);
    ASSERT_NE(line, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(line->retryTimer().isActive(), 20000);
    EXPECT_EQ(line->retryTimer().interval(), 3600 * 1000);
    EXPECT_TRUE(line->isJobInProgress());
    EXPECT_FALSE(busy());
    // The hourly retry sends the request again.
    ASSERT_TRUE(service.start());
    User::sharedUser()->setWebServerIP(QStringLiteral("127.0.0.1:%1").arg(service.port()));
    line->retryTimer().setInterval(0);
    QTRY_VERIFY_WITH_TIMEOUT(!line->isJobInProgress(), 20000);
    EXPECT_EQ(calls(QStringLiteral("/cgi-bin/recalculate_mac.cgi")).size(), 1);
}

TEST_F(ControllerServicesTest, AStorageServiceSignInStoresTheDetailsAndMakesNoRequest)
{
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn(
        {{"QuarvelQuota", QString::number(4 * kGiB)}, {"QuarvelQuotaUsed", QString::number(kGiB)}});
    const QVariantMap stored = QVQuotaStore::getQuotaDetails(kAccount);
    EXPECT_DOUBLE_EQ(stored.value(QVQuotaStore::kTotalKey).toDouble(), 4096.0);
    EXPECT_DOUBLE_EQ(stored.value(QVQuotaStore::kUsedKey).toDouble(), 1024.0);
    EXPECT_EQ(controller->rsyncQuotaCaller(), nullptr);
    EXPECT_EQ(controller->rsyncQuotaTimer(), nullptr);

    // The stored quota reaches the sidebar in bytes.
    controller->updateQuotaUIWithInfo();
    EXPECT_EQ(tabs()->mQuotaProgressIndicator->value(), 25);
    EXPECT_EQ(label(), QVQuotaStore::usedText(1024, 4096));
}

TEST_F(ControllerServicesTest, ListingDetailsAreWrittenOnlyIntoAnExistingFile)
{
    controller->setLDBDetail(true, QStringLiteral("Is listing done for recalculate"));
    EXPECT_FALSE(QFileInfo::exists(ldbDetails()));
    writeLdbDetails({{"Subaccount Path", "/sub"}});
    controller->setLDBDetail(true, QStringLiteral("Is listing done for recalculate"));
    EXPECT_EQ(controller->ldbDetailForKey(QStringLiteral("Is listing done for recalculate")), QVariant(true));
    EXPECT_EQ(controller->ldbDetailForKey(QStringLiteral("Subaccount Path")), QVariant("/sub"));
    EXPECT_EQ(QFileInfo(ldbDetails()).permissions() & (QFile::WriteOther | QFile::ReadOther),
              QFile::Permissions());
}

TEST_F(ControllerServicesTest, TheUsedSizeAfterABackupComesFromTheListingOnTheMainThread)
{
    User::sharedUser()->setVornUser(true);
    writeLdbDetails({{"Is listing done for recalculate", true}, {"isLDBOperationInProgress", false}});
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(kGiB)}, {"QuarvelQuotaUsed", "0"}});
    const QString folder = QVAccountFiles::catalogue(QVAccountFiles::LDBFolder);
    QVDatabaseWrapper listing;
    ASSERT_TRUE(listing.initializeDatabaseAtPath(folder, kAccount, true, nullptr));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(listing.insertRecord(
            {QStringLiteral("home\\f%1").arg(i), "d", qint64(64) * 1024 * 1024, "", "", false, "NA", "NA"},
            false, true, nullptr));
    listing.closeDatabase();

    QThread worker;
    QObject::connect(&worker, &QThread::started, [this, &worker] {
        controller->updateQuotaAfterBackupUsingLDB();
        worker.quit();
    });
    worker.start();
    ASSERT_TRUE(worker.wait(10000));
    QTRY_COMPARE(label(), QVQuotaStore::usedText(256, 1024));
    EXPECT_EQ(tabs()->mQuotaProgressIndicator->value(), 25);
    EXPECT_DOUBLE_EQ(QVQuotaStore::getQuotaDetails(kAccount).value(QVQuotaStore::kUsedKey).toDouble(), 256.0);
}

TEST_F(ControllerServicesTest, AFullBarAsksOnceAndUpgradeOpensTheTokenPage)
{
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn(
        {{"QuarvelQuota", QString::number(kGiB)}, {"QuarvelQuotaUsed", QString::number(2 * kGiB)}});
    presenter.answer = 1; // "Upgrade"
    controller->updateQuotaUIWithInfo();
    ASSERT_EQ(presenter.shown.size(), 1);
    EXPECT_EQ(presenter.shown.first().title, QStringLiteral("Quota Exceeded"));
    EXPECT_EQ(presenter.shown.first().defaultButton, QStringLiteral("Upgrade"));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 20000);
    EXPECT_EQ(opened.first().path(), QStringLiteral("/quarvel/desktop/Auto"));
    EXPECT_FALSE(QUrlQuery(opened.first()).queryItemValue(QStringLiteral("token")).isEmpty());
    const QList<QVariantMap> asked = calls(QStringLiteral("/quarvel/desktop/getToken"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().value("body").toByteArray().endsWith("&op_type=upgrade"));

    controller->updateQuotaUIWithInfo();
    EXPECT_EQ(presenter.shown.size(), 1);
}

TEST_F(ControllerServicesTest, AFullBarAsksNothingOfSubAccountsAndPlansThatCannotUpgrade)
{
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn(
        {{"QuarvelQuota", QString::number(kGiB)}, {"QuarvelQuotaUsed", QString::number(kGiB)}});
    User::sharedUser()->setMIsSubAccount(true);
    controller->updateQuotaUIWithInfo();
    User::sharedUser()->setMIsSubAccount(false);
    ASSERT_TRUE(QVAccountFiles::writeText(QVAccountFiles::setting(QStringLiteral("PlanFilePath"), kAccount),
                                          QStringLiteral("Business")));
    EXPECT_TRUE(controller->isBusinessUser());
    controller->updateQuotaUIWithInfo();
    EXPECT_TRUE(presenter.shown.isEmpty());
    EXPECT_EQ(tabs()->mQuotaProgressIndicator->value(), 100);
}

TEST_F(ControllerServicesTest, AnOperationsEndUploadsItsEntryAndSendsTheDashboardOnlyForStorageServiceBackups)
{
    User::sharedUser()->setMPCName(QStringLiteral("studio_MAC"));
    app::AppOnlineLogController::SharedOnlineLogController()->setOperationStatus(QStringLiteral("Success"));
    EXPECT_EQ(controller->computerNameForSessions(), QStringLiteral("studio"));
    const QString folder =
        QVAccountFiles::catalogue(QVAccountFiles::RootUserFolder) + "/SessionUpload/studio/";
    struct Case {
        const char *op;
        bool vorn;
        int files;
        bool uploaded;
        bool dashboard;
    };
    const Case cases[] = {
        {"Backup", true, 3, true, true},         {"Backup", true, 0, true, false},
        {"Backup", false, 3, true, false},       {"Restore", true, 3, true, false},
        {"Local Delete", true, 3, false, false}, {"Local Backup", true, 3, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        QDir(folder).removeRecursively();
        service.clearJournal();
        User::sharedUser()->setVornUser(c.vorn);
        const QVariantMap summary{{"opType", c.op},    {"FileCount", c.files}, {"SuccessCount", 2},
                                  {"FailureCount", 1}, {"AlreadyPresent", 0},  {"totalSize", "12 MB"}};
        controller->sessionLogsUploadWithOperationsDetails(summary);
        app::AppOnlineLogController::SharedOnlineLogController()->waitForUploads();
        QFile time(folder + "BackupTime.txt");
        EXPECT_EQ(time.exists(), c.uploaded);
        if (c.uploaded) {
            ASSERT_TRUE(time.open(QIODevice::ReadOnly));
            EXPECT_EQ(time.readAll(), QByteArray("03-04-2026 17:05:06"));
            EXPECT_EQ(PropertyList::readDictionary(folder + "FileCountInfo.plist").value("FileCount").toInt(),
                      c.files);
        }
        const QList<QVariantMap> sent = calls(QStringLiteral("/cgi-bin/quarvel_backup_summary.cgi"));
        ASSERT_EQ(sent.size(), c.dashboard ? 1 : 0);
        if (c.dashboard) {
            const QUrlQuery form(QString::fromUtf8(sent.first().value("body").toByteArray()));
            EXPECT_EQ(form.queryItemValue("backup_status"), QStringLiteral("S"));
            EXPECT_EQ(form.queryItemValue("device_name"), QStringLiteral("studio"));
            EXPECT_EQ(form.queryItemValue("device_type"), QStringLiteral("2"));
            EXPECT_EQ(form.queryItemValue("backup_file_count"), QStringLiteral("3"));
            EXPECT_EQ(form.queryItemValue("backup_failure_file_count"), QStringLiteral("1"));
        }
    }
}

TEST_F(ControllerServicesTest, TheDayRecordCarriesTheOperationCodeAndTheUploadedLog)
{
    app::AppOnlineLogController *keeper = app::AppOnlineLogController::SharedOnlineLogController();
    const QString log = QDir::tempPath() + QStringLiteral("/h38c-session-%1.log").arg(::getpid());
    keeper->SetOperationSessionFile(log);
    controller->sessionLogsUploadWithOperationsDetails({{"opType", "Delete"}});
    keeper->waitForUploads();
    EXPECT_EQ(controller->onlineLogSessionFiles(), log);
    controller->sendSessionLogInformationWithOperation(QStringLiteral("Delete"), 4, 1, QString(), QString(),
                                                       false);

    const QString day = QVSessionRecords::logXmlFilePath(QDate(2026, 3, 4));
    QFile file(day);
    // The records' folder is made inside an existing session-logs folder.
    EXPECT_FALSE(file.exists());
    QDir().mkpath(QFileInfo(QFileInfo(day).absolutePath()).absolutePath());
    controller->sendSessionLogInformationWithOperation(QStringLiteral("Delete"), 4, 1, QString(), QString(),
                                                       false);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    const QDomElement record = document.documentElement().firstChildElement("record");
    EXPECT_EQ(record.firstChildElement("optype").text(), QStringLiteral("5"));
    EXPECT_EQ(record.firstChildElement("lpath").text(), QFileInfo(log).fileName());
    EXPECT_EQ(record.firstChildElement("files").text(), QStringLiteral("4"));
    EXPECT_EQ(controller->operationType(QStringLiteral("Local Delete")), QStringLiteral("16"));
    EXPECT_TRUE(controller->operationType(QStringLiteral("Unknown")).isEmpty());
}

TEST_F(ControllerServicesTest, AThinClientLeavesTheFullQuotaNoticeToTheMonitor)
{
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn(
        {{"QuarvelQuota", QString::number(kGiB)}, {"QuarvelQuotaUsed", QString::number(kGiB)}});
    ASSERT_TRUE(
        QVAccountFiles::writeDictionary(bundle->pathForKey("ThinClientFilePath"), {{"IsThinClient", true}}));
    QList<QString> posted;
    QVSessionSignalTestAccess::setSink(
        [&posted](const QString &name, const QVariantMap &) { posted << name; });
    controller->updateQuotaUIWithInfo();
    QVSessionSignalTestAccess::setSink({});
    EXPECT_TRUE(presenter.shown.isEmpty());
    ASSERT_EQ(delayed.size(), 1);
    EXPECT_EQ(delayed.first().first, 6000);
    EXPECT_TRUE(posted.isEmpty());
    QVSessionSignalTestAccess::setSink(
        [&posted](const QString &name, const QVariantMap &) { posted << name; });
    delayed.first().second();
    QVSessionSignalTestAccess::setSink({});
    EXPECT_EQ(posted, QList<QString>{QStringLiteral("QuotaExceededForUser")});
}

} // namespace

TEST_F(ControllerServicesTest, AStorageServiceSignInAsksTheEngineForTheQuotaAndTheLineShowsIt)
{
    // A transfer engine that answers the live quota question.
    useQuotaEngine("echo '<item quota_used=\"1073741824\" files_count=\"3\" totalquota=\"4294967296\"/>'");
    ASSERT_FALSE(HasFatalFailure());

    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(8 * kGiB)}, {"QuarvelQuotaUsed", "0"}});
    ASSERT_NE(controller->quotaQuery(), nullptr);
    ASSERT_TRUE(nettest::waitFor([&] { return tabs()->mQuotaProgressIndicator->value() == 25; }))
        << label().toStdString();
    EXPECT_FALSE(controller->quotaQuery()->isRunning());
    EXPECT_TRUE(QVQuotaQueryTestAccess::startedArguments(*controller->quotaQuery())
                    .contains(QStringLiteral("--get-quota")));
    EXPECT_TRUE(calls(QStringLiteral("/cgi-bin/recalculate_mac.cgi")).isEmpty()) << "no rsync recalculation";

    // The engine's query alone keeps the line's figures until its own answer replaces them.
    useQuotaEngine("echo '<item quota_used=\"2147483648\" files_count=\"3\" totalquota=\"4294967296\"/>'");
    ASSERT_FALSE(HasFatalFailure());
    const QVQuotaQuery *before = controller->quotaQuery();
    controller->VornQuotaCall(QString());
    EXPECT_NE(controller->quotaQuery(), before);
    EXPECT_DOUBLE_EQ(tabs()->mVornUsedQuotaBytes(), 1.0 * kGiB);
    EXPECT_DOUBLE_EQ(tabs()->mVornTotalQuotaBytes(), 4.0 * kGiB);
    ASSERT_TRUE(nettest::waitFor([&] { return tabs()->mQuotaProgressIndicator->value() == 50; }))
        << label().toStdString();
    EXPECT_DOUBLE_EQ(tabs()->mVornUsedQuotaBytes(), 2.0 * kGiB);
}

// Each answer of the engine's quota query is stored as the account's figures, which the monitor
// shows: they follow the sidebar's line, not the sign-in's figure.
TEST_F(ControllerServicesTest, TheStoredQuotaFollowsEachAnswerOfTheEngine)
{
    useQuotaEngine("echo '<item quota_used=\"1073741824\" files_count=\"3\" totalquota=\"4294967296\"/>'");
    ASSERT_FALSE(HasFatalFailure());
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(8 * kGiB)}, {"QuarvelQuotaUsed", "0"}});
    ASSERT_TRUE(nettest::waitFor([&] { return tabs()->mQuotaProgressIndicator->value() == 25; }))
        << label().toStdString();
    const auto stored = [] {
        const QVariantMap quota = QVQuotaStore::getQuotaDetails(kAccount);
        return std::pair(quota.value(QVQuotaStore::kUsedKey).toDouble(), quota.value(QVQuotaStore::kTotalKey).toDouble());
    };
    EXPECT_EQ(stored(), std::pair(1024.0, 4096.0));

    useQuotaEngine("echo '<item quota_used=\"2147483648\" files_count=\"3\" totalquota=\"4294967296\"/>'");
    ASSERT_FALSE(HasFatalFailure());
    controller->VornQuotaCall(QString());
    ASSERT_TRUE(nettest::waitFor([&] { return tabs()->mQuotaProgressIndicator->value() == 50; }))
        << label().toStdString();
    EXPECT_EQ(stored(), std::pair(2048.0, 4096.0));
}

// An account whose answers give no total: the file the engine keeps after a backup (no total, only
// what the backup sent) takes the used space of each answer, so the monitor, which reads that file,
// shows what the sidebar shows. A file that knows a total keeps it and its figures.
TEST_F(ControllerServicesTest, AnAnswerWithoutATotalStillGivesTheMonitorTheSidebarsUsedSpace)
{
    useQuotaEngine("echo '<item quota_used=\"964292608\" files_count=\"3\" totalquota=\"0\"/>'");
    ASSERT_FALSE(HasFatalFailure());
    User::sharedUser()->setVornUser(true);
    const QString path = AccountQuotaFile::pathForAccount(kAccount);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const auto stored = [] {
        const QVariantMap quota = QVQuotaStore::getQuotaDetails(kAccount);
        return std::pair(quota.value(QVQuotaStore::kUsedKey).toDouble(),
                         quota.value(QVQuotaStore::kTotalKey).toDouble());
    };
    struct Case {
        const char *name;
        double storedTotal;
        std::pair<double, double> after;
    };
    for (const Case &c : {Case{"the engine's file, no total", 0, {964292608.0 / 1048576.0, 0}},
                          Case{"a file with a total", 4096, {20.5, 4096}}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(AccountQuotaFile::write(
            path, {{QVQuotaStore::kTotalKey, c.storedTotal}, {QVQuotaStore::kUsedKey, 20.5}}, true));
        controller->VornQuotaCall(QString());
        ASSERT_TRUE(nettest::waitFor([&] { return label().contains(QStringLiteral("919.6")); }))
            << label().toStdString();
        // Stored as "%lf" text: six decimals.
        EXPECT_NEAR(stored().first, c.after.first, 1e-5);
        EXPECT_EQ(stored().second, c.after.second);
    }
}

// The sign-in's answer holds only until a backup to the account ends: then the line asks again.
TEST_F(ControllerServicesTest, TheQuotaLineAsksAgainWhenABackupEnds)
{
    const QString used = bundle->root() + QStringLiteral("/used");
    const auto answer = [&](qint64 bytes) {
        QFile file(used);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(bytes));
    };
    answer(0);
    // The used size comes from a file the test changes, as the service's answer changes.
    useQuotaEngine(
        QStringLiteral("printf '<item quota_used=\"%s\" files_count=\"3\" totalquota=\"4294967296\"/>\\n' "
                       "\"$(cat '%1')\"")
            .arg(used)
            .toUtf8());
    ASSERT_FALSE(HasFatalFailure());
    User::sharedUser()->setVornUser(true);
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(4 * kGiB)}, {"QuarvelQuotaUsed", "0"}});
    ASSERT_TRUE(
        nettest::waitFor([&] { return controller->quotaQuery() && !controller->quotaQuery()->isRunning(); }));
    ASSERT_EQ(tabs()->mQuotaProgressIndicator->value(), 0) << label().toStdString();

    answer(kGiB);
    const RecordingEnginePeer::Operation backup{0, 0, kAccount, myName()};
    controller->didReceiveIPCMessageOperationForProgress(RecordingEnginePeer::progressMessage(backup, 0));
    controller->didReceiveIPCMessageOperationForProgress(
        RecordingEnginePeer::progressMessage(backup, 6, {{QStringLiteral("completionStatus"), 0}}));
    ASSERT_TRUE(nettest::waitFor([&] { return tabs()->mQuotaProgressIndicator->value() == 25; }))
        << label().toStdString();
    EXPECT_TRUE(label().startsWith(ZPUtilityBase::quotaUsedFormatedSizeAsString(quint64(kGiB))))
        << label().toStdString();
}

TEST_F(ControllerServicesTest, TheSyncFolderGetsTheReadMeOnceAndTheSchedulesGoThroughTheScheduler)
{
    ASSERT_TRUE(QFile::copy(TestBundle::sourceDir() + QStringLiteral("/resources/Quarvel/ReadMe.txt"),
                            bundle->bundlePath() + QStringLiteral("/ReadMe.txt")));
    User::sharedUser()->setVornUser(true);
    controller->syncAccount()->handleSyncContainerPath();
    const QString folder =
        controller->syncAccount()->syncUserDetails().value(QStringLiteral("Sync container path")).toString();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    const QString readMe = folder + QStringLiteral("/ReadMe.txt");

    controller->copySyncHelpFile();
    QFile copied(readMe);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copied.readAll().startsWith("Quarvel Sync folder"));
    copied.close();
    EXPECT_TRUE(opened.isEmpty()) << "no restart marker, nothing shown";

    // A copy the user changed is kept; a link in its place is left alone, never followed.
    ASSERT_TRUE(SafeFile::replace(readMe, "mine"));
    const QString marker = QVAccountFiles::setting(QStringLiteral("FinderRestartRefFilePath"));
    QDir().mkpath(QFileInfo(marker).absolutePath());
    ASSERT_TRUE(SafeFile::replace(marker, "x"));
    controller->copySyncHelpFile();
    EXPECT_EQ(QVAccountFiles::readText(readMe).value_or(QString()), QStringLiteral("mine"));
    QFile::remove(readMe);
    const QString elsewhere = bundle->root() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QFile::link(elsewhere, readMe));
    controller->copySyncHelpFile();
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    QFile::remove(readMe);
    controller->copySyncHelpFile();
    EXPECT_TRUE(QFileInfo(readMe).isFile());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(QFileInfo(marker).absolutePath()));

    views.log.calls.clear();
    controller->deleteScheduledJobsForUser(kAccount);
    controller->removeAllScheduledJobsForAdoptedComputer(kAccount);
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.")),
              (QStringList{QStringLiteral("scheduler.removeAllScheduleJobsOfUser(%1)").arg(kAccount),
                           QStringLiteral("scheduler.removeAllSchJobFromAllProfileForAUserFromPlist(%1)").arg(kAccount)}));
}

TEST_F(ControllerServicesTest, SignOutReturnsTheSettingsHeadersAndTheLocalLayoutAndTheLanguageSwitchReachesSettings)
{
    QVSignInBridge bridge(controller.get());
    QVTabViewController *tabs = controller->mTabViewController();
    tabs->setSchedulerMiniHeadingString(QStringLiteral("Next Scheduled Event"), QString());
    tabs->setNextScheduleString(QStringLiteral("Today at 09:00"));
    tabs->displayTabHeaderButtons(true);
    views.log.calls.clear();
    bridge.resetViewsAfterSignOut();
    // The sidebar no longer shows the account's next event nor leads to its scheduler.
    EXPECT_EQ(tabs->mSchedulerMiniHeading->text(), QString());
    EXPECT_EQ(tabs->mNextScheduleLabel->text(), QString());
    EXPECT_FALSE(tabs->mSchedulerHeaderButton->isEnabled());
    EXPECT_FALSE(tabs->mSchedulerHeaderButton->isVisibleTo(tabs));
    EXPECT_EQ(views.log.of(QStringLiteral("settings.")),
              (QStringList{QStringLiteral("settings.setShouldExpandTab(0)"),
                           QStringLiteral("settings.updateExpandedHeaders()")}));
    EXPECT_EQ(views.log.of(QStringLiteral("local.hideFourthBoxCompletely")).size(), 1);
    // The scheduler's next-event timer stops with the account.
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.")),
              QStringList{QStringLiteral("scheduler.stopSchduleTimer()")});
    bridge.createDefaultSchedule();
    EXPECT_EQ(views.log.of(QStringLiteral("scheduler.createDefaultSchedule")).size(), 1);
    bridge.changeLanguageTo(QStringLiteral("English"));
    EXPECT_EQ(views.log.of(QStringLiteral("settings.ChangeLocalizedLanguageTo")),
              QStringList{QStringLiteral("settings.ChangeLocalizedLanguageTo(English)")});
}

// Sign-out through the sign-in window: the quota refresh ends, the marker says signed out, the sync
// window closes before the views stop this profile's interactive work (scheduled and continuous
// work keeps running), then the views are reset; a running scheduled backup's sidebar button goes
// dead. A block from the web console does the first part only.
TEST_F(ControllerServicesTest, SignOutAndABlockEndTheAccountsWorkInTheirOrder)
{
    const auto job = [](const QString &profile, int type, int start) {
        return QVariantMap{{"profileName", profile}, {"operationType", type}, {"operationStartType", start}};
    };
    ASSERT_TRUE(PropertyList::write(bundle->pathForKey(QStringLiteral("CurrentJobs")),
                                    QVariantMap{{kAccount, QVariantList{job(myName(), 1, 1),     // scheduled
                                                                        job(myName(), 0, 2),     // continuous
                                                                        job(myName(), 2, 0),     // restore
                                                                        job("someone", 0, 0),    // other profile
                                                                        job(myName(), 0, 0)}}})); // online
    QuarvelScheduleItem running;
    running.setStatus(QuarvelScheduleItem::InProgress);
    ASSERT_TRUE(QuarvelScheduleFile(QuarvelScheduleFile::pathForCurrentUser()).write({running}));
    views.backup.pathBoxVisible = true;
    tabs()->enableBackupUnderwayButton();
    const QString marker = QVAccountFiles::setting(QStringLiteral("DisconnectFilePath"), kAccount);

    QVSignInBridge bridge(controller.get());
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(kGiB)}});
    ASSERT_NE(controller->rsyncQuotaTimer(), nullptr);
    presenter.answer = 1; // "Sign Out" to the running-jobs question
    views.log.calls.clear();
    bridge.DisconnectAccount();
    EXPECT_EQ(controller->rsyncQuotaTimer(), nullptr);
    EXPECT_EQ(QVAccountFiles::readText(marker).value_or(QString()), QStringLiteral("1"));
    const QStringList order{"sync.removeSSChildWindowOnDisconnect()", "restore.stopProcess()",
                            "backup.stopProcess()", "backup.resetViewOnSignOut()", "backupset.stopScanning()"};
    QStringList seen;
    for (const QString &call : views.log.calls)
        if (order.contains(call))
            seen << call;
    EXPECT_EQ(seen, order);
    EXPECT_TRUE(views.log.of("local.stopLocalBackup").isEmpty());
    EXPECT_FALSE(tabs()->mBackupUnderwayButton->isEnabled());

    QFile::remove(marker);
    controller->setUpQuotaAtSignIn({{"QuarvelQuota", QString::number(kGiB)}});
    views.log.calls.clear();
    bridge.blockProfile();
    EXPECT_EQ(controller->rsyncQuotaTimer(), nullptr);
    EXPECT_EQ(QVAccountFiles::readText(marker).value_or(QString()), QStringLiteral("1"));
    EXPECT_EQ(views.log.calls, QStringList{"sync.removeSSChildWindowOnDisconnect()"});
}

// Signing out while a run of the account is followed in the window asks first, though the engine's
// running-jobs file lists nothing; the question's harmless answer keeps the account signed in.
TEST_F(ControllerServicesTest, SigningOutDuringARunAsksAndCancelKeepsTheAccount)
{
    const QString marker = QVAccountFiles::setting(QStringLiteral("DisconnectFilePath"), kAccount);
    const QString question =
        "Signing out stops the backups and restores running for this account. Do you want to sign out?";
    struct Case {
        const char *name;
        int operationType;
        int answer;
        bool asked;
        bool signedOut;
    };
    const Case cases[] = {
        {"a backup runs, Cancel", 0, 0, true, false},
        {"a restore runs, Cancel", 2, 0, true, false},
        {"a backup runs, Sign Out", 0, 1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        presenter.shown.clear();
        presenter.answer = c.answer;
        const RecordingEnginePeer::Operation run{c.operationType, c.operationType == 2 ? 2 : 0, kAccount, myName()};
        // The run is taken in while the account is signed in; the real sign-in window then signs out.
        controller->setSignInHandler(&views.signIn);
        controller->didReceiveIPCMessageOperationForProgress(RecordingEnginePeer::progressMessage(run, 0));
        ASSERT_FALSE(controller->currentProcess().isEmpty());
        QVSignInBridge bridge(controller.get());
        bridge.DisconnectAccount();
        QStringList asked;
        for (const QVAlertRequest &request : presenter.shown)
            asked << request.message;
        EXPECT_EQ(asked.contains(question), c.asked) << asked.join(" | ").toStdString();
        if (c.asked && !presenter.shown.isEmpty()) {
            const QVAlertRequest &request = presenter.shown.first();
            EXPECT_EQ(request.harmless, QVAlertButton::Alternate) << "Escape signs out";
            EXPECT_EQ(request.alternateButton, "Cancel");
        }
        EXPECT_EQ(QFileInfo::exists(marker), c.signedOut);
    }
}

// The quota through the account service's user-details script: one query at a time, its answer
// on the sidebar's line; a storage-service query clears the figures of the one before.
TEST_F(ControllerServicesTest, TheUserDetailsQuotaRunsOnceAtATimeAndANewQueryClearsTheFigures)
{
    controller->CGIQUotaCall();
    const QVQuotaQuery *first = controller->cgiQuotaQuery();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->isRunning());
    controller->CGIQUotaCall();
    EXPECT_EQ(controller->cgiQuotaQuery(), first) << "a query that still runs is not replaced";
    QTRY_VERIFY_WITH_TIMEOUT(!controller->cgiQuotaQuery()->isRunning(), 20000);
    EXPECT_EQ(calls(QStringLiteral("/cgi-bin/v1/user-details.cgi")).size(), 1);
    EXPECT_DOUBLE_EQ(tabs()->mVornTotalQuotaBytes(), 10.0 * kGiB);

    controller->calQuota(QString());
    EXPECT_DOUBLE_EQ(tabs()->mVornTotalQuotaBytes(), 0.0);
    EXPECT_DOUBLE_EQ(tabs()->mVornUsedQuotaBytes(), 0.0);
}
