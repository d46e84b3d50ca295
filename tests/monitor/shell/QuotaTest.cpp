// The periodic check's quota indicator and account refresh, the plan flags and the quota run of the
// transfer engine (a small script standing in for it, so its exact arguments can be seen).
#include "tests/support/LoopbackService.h"
#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "monitor/status/QVTrayPopOverController.h"

#include <QAction>

using namespace monitortest;

namespace {

class QuotaTest : public MonitorFixture {
protected:
    void start()
    {
        signIn();
        makeController();
        QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                         [this](const QString &what, const QVariant &detail) {
                             asked.append({what, detail});
                         });
    }
    void storeQuota(const QVariant &total, const QVariant &used)
    {
        ASSERT_TRUE(PropertyList::write(
            path("UserDetailsPath", kAccount),
            QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), total}, {QStringLiteral("USEDQUOTASIZE"), used}}));
    }
    QVariant answer(const QString &what) const
    {
        for (const auto &a : asked)
            if (a.first == what)
                return a.second;
        return {};
    }
    // An engine that records its arguments and the password file's text, then prints `output`.
    void fakeEngine(const QByteArray &output)
    {
        quotaEnginePath = bundle->root() + QStringLiteral("/qvornutil");
        const QString root = bundle->root();
        writeText(quotaEnginePath, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + TestFiles::shellWord(root + "/args.txt") +
                                       "\nfor a in \"$@\"; do case \"$a\" in "
                                       "--password-file=*) /bin/cat \"${a#--password-file=}\" > " +
                                       TestFiles::shellWord(root + "/password.txt") + ";; esac; done\nprintf '" +
                                       output + "'\n");
        QFile::setPermissions(quotaEnginePath, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    void vornLogin(bool vorn = true)
    {
        ASSERT_TRUE(PropertyList::write(
            path("LoginDetailsFilePath", kAccount),
            QVariantMap{{QStringLiteral("isVorn"), vorn},
                        {QStringLiteral("Username"), kAccount},
                        {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("EPassword"), encryptedString(QStringLiteral("ENCODED-PW"))},
                        {QStringLiteral("encpvtkey"), encryptedString(QStringLiteral("ENCODED-KEY"))}}));
    }
    bool waitForAnswer(const QString &what)
    {
        return RecordingEnginePeer::waitFor([&] {
            return std::any_of(asked.cbegin(), asked.cend(), [&](const auto &a) { return a.first == what; });
        });
    }

    QList<QPair<QString, QVariant>> asked;
};

TEST_F(QuotaTest, TenMebibytesLeftCountsAsExceeded)
{
    struct Case {
        QVariant total, used;
        QString plan;
        bool exceeded;
    };
    const QVariant scrambledTotal = encryptedString(QStringLiteral("100"));
    for (const Case &c :
         {Case{100, 90, QString(), true}, Case{100, 89, QString(), false},
          Case{scrambledTotal, 95.4, QString(), true}, Case{100, 100, QStringLiteral("Business"), false},
          Case{100, 100, QStringLiteral("Personal"), false}, Case{0, 0, QString(), false}}) {
        SCOPED_TRACE(c.used.toString().toStdString() + " " + c.plan.toStdString());
        QFile::remove(path("AccountPlanFilePath", kAccount));
        if (!c.plan.isEmpty())
            writeText(path("AccountPlanFilePath", kAccount), c.plan.toUtf8());
        storeQuota(c.total, c.used);
        start();
        controller->getPlanForUser(kAccount);
        controller->checkForTotalQuota();
        EXPECT_EQ(controller->isBlinking(), c.exceeded);
        EXPECT_EQ(item.tip.startsWith(QLatin1String("You have exceeded the allocated quota limit")),
                  c.exceeded)
            << item.tip.toStdString();
    }
}

TEST_F(QuotaTest, OpeningTheMenuStopsTheBlinkAndTheNextCheckHoldsTheWarning)
{
    storeQuota(100, 100);
    start();
    controller->checkForTotalQuota();
    ASSERT_TRUE(controller->isBlinking());
    controller->menuWillOpen();
    EXPECT_FALSE(controller->isBlinking());
    controller->checkForTotalQuota();
    EXPECT_FALSE(controller->isBlinking());
    EXPECT_TRUE(controller->isQuotaExceeded());
    EXPECT_EQ(item.imageName, ZPLocalizedString(QStringLiteral("UpgradeMenuIcon")));
    // Space again: back to normal, with the scheduler's line.
    storeQuota(100, 10);
    controller->checkForTotalQuota();
    EXPECT_FALSE(controller->isQuotaExceeded());
    EXPECT_EQ(item.tip, QStringLiteral("You have no scheduled jobs"));
}

TEST_F(QuotaTest, PlanFlags)
{
    struct Case {
        const char *plan, *type;
        bool business, personal;
    };
    for (const Case &c : {Case{"Business", "", true, false}, Case{"PAID", "", true, false},
                          Case{"", "true", true, false}, Case{"Personal", "", false, true},
                          Case{"Personal", "true", true, false}, Case{"", "", false, false}}) {
        SCOPED_TRACE(std::string(c.plan) + "/" + c.type);
        writeText(path("AccountPlanFilePath", kAccount), c.plan);
        writeText(path("AccountTypeFilePath", kAccount), c.type);
        start();
        controller->getPlanForUser(kAccount);
        EXPECT_EQ(controller->isBusinessUser(), c.business);
        EXPECT_EQ(controller->isPersonalUser(), c.personal);
        EXPECT_FALSE(controller->isUnlimitedUser());
    }
    PropertyList::write(path("UserInfoPath", kAccount),
                        QVariantMap{{QStringLiteral("plan_type"), QStringLiteral("Unlimited")}});
    controller->getPlanForUser(kAccount);
    EXPECT_TRUE(controller->isUnlimitedUser());
}

TEST_F(QuotaTest, VornRunPassesSecretsAsFilesAndJoinsASplitLine)
{
    fakeEngine("<item totalquota=\"2048\" usedquota=\"1024\"\\nfilecount=\"7\"/>\\n");
    vornLogin();
    start();
    ASSERT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    // One at a time.
    EXPECT_FALSE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")));
    EXPECT_EQ(answer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")).toMap(),
              (QVariantMap{{QStringLiteral("totalquota"), QStringLiteral("2048")},
                           {QStringLiteral("usedquota"), QStringLiteral("1024")},
                           {QStringLiteral("filecount"), QStringLiteral("7")}}));
    EXPECT_FALSE(controller->isQuotaCalculationRunning());

    const QStringList args =
        readText(bundle->root() + QStringLiteral("/args.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 9) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(args.mid(0, 2), (QStringList{QStringLiteral("--get-quota"), QStringLiteral("--timeout=30")}));
    EXPECT_TRUE(args.at(2).startsWith(QLatin1String("--password-file=")));
    EXPECT_TRUE(args.at(3).startsWith(QLatin1String("--pvt-key=")));
    EXPECT_EQ(args.mid(4, 3), (QStringList{QStringLiteral("--xml-output"), QStringLiteral("--encode"),
                                           QStringLiteral("--proxy=")}));
    EXPECT_TRUE(args.at(7).startsWith(QLatin1String("--port=")));
    EXPECT_EQ(args.at(8), QStringLiteral("alice@127.0.0.1::home/"));
    EXPECT_FALSE(args.join(QLatin1Char(' ')).contains(QLatin1String("ENCODED")));
    EXPECT_EQ(readText(bundle->root() + QStringLiteral("/password.txt")), QStringLiteral("ENCODED-PW"));
    // The secret files go with the run.
    EXPECT_FALSE(QFileInfo::exists(args.at(2).mid(16)));
}

TEST_F(QuotaTest, AServerNameThatDoesNotResolveIsAskedAgainOnItsAddress)
{
    quotaEnginePath = bundle->root() + QStringLiteral("/qvornutil");
    // The name does not resolve; the address answers.
    writeText(quotaEnginePath, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + TestFiles::shellWord(bundle->root() + "/args.txt") +
                                   "\nfor a in \"$@\"; do case \"$a\" in *quota.invalid*) "
                                   "echo 'qvorn: getaddrinfo: Name or service not known' >&2; exit 10;; esac; "
                                   "done\nprintf '<item totalquota=\"2048\" usedquota=\"1024\" "
                                   "filecount=\"7\"/>\\n'\n");
    QFile::setPermissions(quotaEnginePath, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(PropertyList::write(
        path("LoginDetailsFilePath", kAccount),
        QVariantMap{{QStringLiteral("isVorn"), true},
                    {QStringLiteral("Username"), kAccount},
                    {QStringLiteral("serverName"), QStringLiteral("quota.invalid")},
                    {QStringLiteral("serverIP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("EPassword"), encryptedString(QStringLiteral("ENCODED-PW"))},
                    {QStringLiteral("encpvtkey"), encryptedString(QStringLiteral("ENCODED-KEY"))}}));
    start();
    ASSERT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")));
    EXPECT_EQ(answer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")).toMap().value(QStringLiteral("totalquota")),
              QStringLiteral("2048"));
    const QStringList args =
        readText(bundle->root() + QStringLiteral("/args.txt")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(args.last(), QStringLiteral("alice@127.0.0.1::home/"));
}

TEST_F(QuotaTest, EngineErrorReportsStoredFiguresAndWarnsASignInOfAFullAccount)
{
    fakeEngine("ERROR: could not reach the server\\n");
    vornLogin();
    storeQuota(100, 100);
    start();
    controller->setQuotaCalculationInitiatedFromLogin(true);
    ASSERT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")));
    const QVariantMap figures = answer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")).toMap();
    EXPECT_EQ(figures.value(QStringLiteral("totalquota")).toString(), QStringLiteral("104857600.000000"));
    EXPECT_EQ(figures.value(QStringLiteral("usedquota")).toString(), QStringLiteral("104857600.000000"));
    EXPECT_EQ(
        controller->popOver()->text(),
        QStringLiteral(
            "You have utilized the allocated storage space. For further backups, upgrade your account."));
}

TEST_F(QuotaTest, RefusalsEndTheCalculation)
{
    fakeEngine("");
    start();
    // No login details: refused, and the next request is taken.
    EXPECT_FALSE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    EXPECT_FALSE(controller->isQuotaCalculationRunning());
    // Not a Vorn account: an immediate failure answer.
    vornLogin(false);
    EXPECT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    EXPECT_FALSE(controller->isQuotaCalculationRunning());
    EXPECT_TRUE(answer(QStringLiteral("VornQuotaCalculationDidFailWithError")).isValid());
    // An empty output is a failure too.
    asked.clear();
    vornLogin(true);
    EXPECT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFailWithError")));
    EXPECT_TRUE(answer(QStringLiteral("VornQuotaCalculationDidFailWithError")).isValid());
}

TEST_F(QuotaTest, PeriodicCheckFollowsAnAccountChangeAndEnablesItsWebManagement)
{
    start();
    controller->awakeFromNib();
    EXPECT_EQ(controller->previouslyLoggedInUser(), kAccount);
    EXPECT_EQ(
        PropertyList::readDictionary(controller->webManagementStatePath(kAccount)).value(kAccount).toString(),
        QStringLiteral("1"));
    PropertyList::write(path("LastUserLoginDetailsFilePath"),
                        QVariantMap{{QStringLiteral("QuarvelUsername"), QStringLiteral("bob")}});
    // The console's "setRemoteManage" runs the same check.
    notifications.hear(ZPLocalizedString(QStringLiteral("setRemoteManage")));
    EXPECT_EQ(controller->previouslyLoggedInUser(), QStringLiteral("bob"));
    EXPECT_EQ(PropertyList::readDictionary(controller->webManagementStatePath(QStringLiteral("bob")))
                  .value(QStringLiteral("bob"))
                  .toString(),
              QStringLiteral("1"));
    // Signed out: item 310 off and no keep-alive marker left.
    writeText(bundle->pathForKey(QStringLiteral("KeepAlive")), "");
    QFile::remove(path("LastUserLoginDetailsFilePath"));
    controller->checkForTotalQuota();
    EXPECT_FALSE(controller->itemWithTag(VurivevAzoveriController::TagWebAccess)->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(bundle->pathForKey(QStringLiteral("KeepAlive"))));
}

// The private-cloud route against the stand-in service's quota call.
class PrivateCloudQuotaTest : public QuotaTest {
protected:
    void SetUp() override
    {
        // The monitor needs a QApplication before the service's own core application.
        ensureApplication();
        service = std::make_unique<LoopbackService>();
        ASSERT_TRUE(service->start());
        ASSERT_TRUE(service->addAccount(kAccount, QStringLiteral("secret")));
        QuotaTest::SetUp();
    }
    QVariantMap bundleOverrides() const override { return service->bundleOverrides(); }
    void privateLogin(const QString &password)
    {
        ASSERT_TRUE(PropertyList::write(
            path("LoginDetailsFilePath", kAccount),
            QVariantMap{{QStringLiteral("QuarvelUsername"), QStringLiteral("Alice")},
                        {QStringLiteral("webServerName"), QStringLiteral("web")},
                        {QStringLiteral("web"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("vornsrvrport"), QString::number(service->port())},
                        {QStringLiteral("vornwebsrvrport"), QString::number(service->port())},
                        {QStringLiteral("Password"), encryptedString(password)}}));
    }
    std::unique_ptr<LoopbackService> service;
};

TEST_F(PrivateCloudQuotaTest, AccountsWithAStoragePortAskTheWebServer)
{
    privateLogin(QStringLiteral("secret"));
    start();
    ASSERT_TRUE(controller->fetchQuota(kAccount));
    EXPECT_FALSE(controller->fetchQuota(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")));
    const QVariantMap figures = answer(QStringLiteral("VornQuotaCalculationDidFinishSuccessfully")).toMap();
    EXPECT_EQ(figures.value(QStringLiteral("usedquota")).toString(), QStringLiteral("0"));
    EXPECT_TRUE(figures.contains(QStringLiteral("totalquota")));
    EXPECT_FALSE(controller->isQuotaCalculationRunning());
    const QVariantMap request = service->journal().last();
    EXPECT_EQ(request.value(QStringLiteral("path")).toString(), QStringLiteral("/vorn/getAccountQuota"));
    EXPECT_EQ(request.value(QStringLiteral("body")).toByteArray(), QByteArray("uid=alice&pwd=secret"));

    // A wrong password is a failure answer, and the route is free again.
    asked.clear();
    privateLogin(QStringLiteral("wrong"));
    ASSERT_TRUE(controller->fetchQuota(kAccount));
    ASSERT_TRUE(waitForAnswer(QStringLiteral("VornQuotaCalculationDidFailWithError")));
    EXPECT_EQ(answer(QStringLiteral("VornQuotaCalculationDidFailWithError")).toString(),
              QStringLiteral("EmailValidationFailure"));
    EXPECT_FALSE(controller->isQuotaCalculationRunning());
}

// The transfer engine's stand-in asks the stand-in service: the monitor's own encoding run for the
// password, then the quota run with the secrets in files.
TEST_F(PrivateCloudQuotaTest, VornRouteThroughTheEngineStandIn)
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    quotaEnginePath = (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                      QStringLiteral("/bin/qvornutil");
    if (!QFileInfo::exists(quotaEnginePath))
        GTEST_SKIP() << "qvornutil is not built: cmake --build build --target qvornutil";
    // The engine's stand-in trusts the authorities of its own trust folder: this service's joins
    // them for the test.
    const QString trusted = QFileInfo(quotaEnginePath).absolutePath() +
                            QStringLiteral("/../share/standins/trust/monitor-quota-%1.pem").arg(::getpid());
    QDir().mkpath(QFileInfo(trusted).absolutePath());
    ASSERT_TRUE(QFile::copy(service->caPath(), trusted));
    const std::shared_ptr<void> untrust(nullptr, [trusted](void *) { QFile::remove(trusted); });
    ASSERT_TRUE(PropertyList::write(path("LoginDetailsFilePath", kAccount),
                                    QVariantMap{{QStringLiteral("isVorn"), true},
                                                {QStringLiteral("Username"), kAccount},
                                                {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")},
                                                {QStringLiteral("Password"), encryptedString(QStringLiteral("secret"))}}));
    signIn({{QStringLiteral("vornsrvrport"), QString::number(service->port())}});
    makeController();
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                     [this](const QString &what, const QVariant &detail) { asked.append({what, detail}); });
    ASSERT_TRUE(controller->calculateQuotaForNormalUserWithUserName(kAccount));
    ASSERT_TRUE(RecordingEnginePeer::waitFor([&] { return !asked.isEmpty(); }, 30000));
    ASSERT_EQ(asked.first().first, QStringLiteral("VornQuotaCalculationDidFinishSuccessfully"));
    const QVariantMap figures = asked.first().second.toMap();
    EXPECT_EQ(figures.value(QStringLiteral("usedquota")).toString(), QStringLiteral("0"));
    EXPECT_EQ(figures.value(QStringLiteral("filecount")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(figures.value(QStringLiteral("totalquota")).toString().isEmpty());
    // Neither the command file of the encoding nor a secret is left behind.
    EXPECT_FALSE(QFileInfo::exists(StandardPath::standardize(ZPLocalizedString(QStringLiteral("TempFilePath")))));
    EXPECT_TRUE(QDir(StandardPath::standardize(ZPLocalizedString(QStringLiteral("EngineSecretFolderPath"))))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
}

} // namespace
