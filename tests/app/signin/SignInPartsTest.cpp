#include "tests/app/signin/SignInTestSupport.h"

#include "tests/support/TestBundle.h"
#include "common/account/MultipleComputerState.h"
#include "common/account/ZPUtility.h"
#include "common/database/QBDatabase.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/KeyedArchive.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kUser = QStringLiteral("erin@example.com");

// The sign-in work on a private bundle, without a service; the transfer engine's encoding is
// replaced by a visible one.
class SignInParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("ZP_CONSOLE_USER", "alice");
        LoopbackService::ensureApplication();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Windowed);
        host = std::make_unique<RecordingSignInHost>();
        login = std::make_unique<LoginViewController>(host.get());
        main = std::make_unique<QVPostSignIn>(host.get(), login.get(), QStringLiteral("alice"));
        main->accountData().setEncoder([](const QString &text, const QVariantMap &) {
            return std::optional<QString>("enc(" + text + ")");
        });
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kUser);
        User::sharedUser()->setUserName(kUser);
        User::sharedUser()->setVornUser(true);
        QVAccountFiles::makeFolders();
    }
    void TearDown() override { ZPUtility::setUserTypeWithDedupState(false); }

    QString path(int number) const { return QVAccountFiles::catalogue(number); }
    QString setting(const QString &key, const QString &account = QString()) const
    {
        return QVAccountFiles::setting(key, account);
    }
    static QVariantMap read(const QString &file) { return PropertyList::readDictionary(file); }
    void details(const QVariantMap &l, const QVariantMap &a = {{"IsVorn", true}})
    {
        login->setLoggedInUserDetails(l);
        accountDetails = a;
    }

    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<RecordingSignInHost> host;
    std::unique_ptr<LoginViewController> login;
    std::unique_ptr<QVPostSignIn> main;
    QVariantMap accountDetails;
};

} // namespace

TEST_F(SignInParts, AnRsyncAccountInAnotherLanguageIsSwitchedToEnglishOnlyOnOk)
{
    const struct {
        const char *language;
        int answer;
        bool asked, switched;
    } cases[] = {{"", 1, false, false}, {"en", 1, false, false}, {"fr", 1, true, true}, {"de", 0, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        host->alerts.clear();
        host->events.clear();
        host->alertAnswer = c.answer;
        main->services().CheckLocalizedLanguageForRSyncAccount(QString::fromUtf8(c.language));
        EXPECT_EQ(host->alerts.size(), c.asked ? 1 : 0);
        EXPECT_EQ(host->events.contains("language English"), c.switched);
    }
}

TEST_F(SignInParts, PlanKind)
{
    EXPECT_EQ(QVPostSignIn::planKind({{"SubAccount", "true"}, {"AccountPlanType", "Unlimited"}}),
              "SubAccount");
    EXPECT_EQ(QVPostSignIn::planKind({{"SubAccount", "false"}, {"AccountPlanType", "Unlimited"}}),
              "Unlimited");
    EXPECT_EQ(QVPostSignIn::planKind({{"AccountPlanType", "MobileOnly"}}), "MobileOnly");
    EXPECT_EQ(QVPostSignIn::planKind({{"AccountPlanType", "Family"}}), "");
}

// The account record from L and A; the sub-account flag is decided afresh at every sign-in.
TEST_F(SignInParts, AccountRecordFromTheSignInDetails)
{
    User *user = User::sharedUser();
    struct Case {
        const char *name;
        QVariantMap l;
        QVariantMap a;
        QString port;
        bool business;
        bool sub;
        bool super;
    };
    const QVariantMap base{{"QuarvelUsername", kUser},
                           {"QuarvelPassword", encryptedString("pw")},
                           {"Password", encryptedString("pw")},
                           {"serverName", "s1"},
                           {"webServerName", "w1"},
                           {"w1", "10.0.0.9"},
                           {kUser, "first"}};
    const auto with = [](QVariantMap m, const QVariantMap &extra) {
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    const QVariantMap vorn{{"IsVorn", true}, {"EncType", "DEFAULT"}};
    const QString defaultPort = ZPUtility::portParam();
    for (const Case &c : {
             Case{"private cloud port", with(base, {{"vornsrvrport", "8443"}}), vorn, "--port=8443", false,
                  false, false},
             Case{"business", base, with(vorn, {{"IsBusiness", true}}), defaultPort, true, false, false},
             Case{"sub-account", base, with(vorn, {{"SubAccount", "true"}}), defaultPort, false, true, false},
             Case{"parent", with(base, {{"ParentAccount", "1"}}), vorn, defaultPort, false, false, true},
             Case{"unpaid special", with(base, {{"Plan", "Unpaid"}, {"planspecial", "x"}}), vorn, defaultPort,
                  false, false, true},
             Case{"unpaid plain", with(base, {{"Plan", "Unpaid"}, {"planspecial", ""}}), vorn, defaultPort,
                  false, false, false},
         }) {
        SCOPED_TRACE(c.name);
        user->setMIsSubAccount(true); // left over from an account signed in before
        QVariantMap l = c.l;
        login->setLoggedInUserDetails(l);
        main->accountData().setUserData(l, c.a);
        EXPECT_EQ(user->Port(), c.port);
        EXPECT_EQ(user->isBusinessUser(), c.business);
        EXPECT_EQ(user->mIsSubAccount(), c.sub);
        EXPECT_EQ(main->context().isSuperAccount, c.super);
        EXPECT_EQ(user->Password(), "pw");
        EXPECT_EQ(user->EncodedPwd(), "enc(pw)");
        EXPECT_EQ(user->PrivateKey(), "pvtkey");
        EXPECT_EQ(decryptedString(l.value("encpvtkey").toString()), "enc(pvtkey)");
        EXPECT_EQ(user->WebServerAddress(), "10.0.0.9");
        EXPECT_EQ(user->Server1(), "first");
    }
}

TEST_F(SignInParts, ComputerFolderName)
{
    User *user = User::sharedUser();
    const QString state = path(QVAccountFiles::MultiplePCStateFilePath);
    QFile::remove(state);
    EXPECT_EQ(main->accountData().mpcName(), "/" + ZPUtility::machineName());
    ASSERT_TRUE(
        PropertyList::write(state, QVariantMap{{kUser, QVariantMap{{"MultipleMacFolderName", "Office"}}}}));
    EXPECT_EQ(main->accountData().mpcName(), "/Office");
    // An rsync account without an entry gets one with an empty name, in the user's own file.
    ASSERT_TRUE(PropertyList::write(state, QVariantMap{}));
    user->setVornUser(false);
    EXPECT_EQ(main->accountData().mpcName(), "/");
    EXPECT_EQ(read(MultipleComputerState::ownPath()).value(kUser).toMap(),
              (QVariantMap{{"MultipleMacFolderName", ""}, {"EnableMultipleMacBackupKey", "0"}}));
    EXPECT_TRUE(read(state).isEmpty());
    user->setVornUser(true);
}

TEST_F(SignInParts, TunnelConfiguration)
{
    const QString head =
        "pid=/run/t.pid\nforeground=yes\nclient=yes\nsocket = r:TCP_NODELAY=1\n[Quarvel]\naccept  = 43720\n";
    struct Case {
        const char *name;
        QVariantMap proxy;
        QString tail;
    };
    for (const Case &c : {
             Case{"no proxy", {}, "connect = srv:10900\n"},
             Case{"proxy off", {{"ProxyEnable", 0}, {"ProxyAddress", "p"}}, "connect = srv:10900\n"},
             Case{"proxy",
                  {{"ProxyEnable", 1}, {"ProxyAddress", "p"}, {"ProxyPort", "3128"}},
                  "connect = p:3128\nprotocol=connect\nprotocolHost = srv:10900\n"},
             Case{"proxy with login",
                  {{"ProxyEnable", 1},
                   {"ProxyAddress", "p"},
                   {"ProxyPort", "3128"},
                   {"ProxyAuthEnable", 1},
                   {"ProxyUserName", "u"},
                   {"ProxyPassword", encryptedString("s")}},
                  "connect = p:3128\nprotocol=connect\nprotocolPassword = s\nprotocolUsername = "
                  "u\nprotocolHost = srv:10900\n"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVAccountStateFiles::stunnelConfiguration("/run/t.pid", c.proxy, "srv"), head + c.tail);
    }
    // A value that would add lines to the file is refused.
    EXPECT_TRUE(QVAccountStateFiles::stunnelConfiguration("/run/t.pid", {}, "srv\n[evil]").isNull());
    EXPECT_TRUE(QVAccountStateFiles::stunnelConfiguration(
                    "/run/t.pid", {{"ProxyEnable", 1}, {"ProxyAddress", "p\nexec = /bin/sh"}}, "srv")
                    .isNull());

    User::sharedUser()->setVornServerIP("srv");
    ASSERT_TRUE(main->stateFiles().launchStunnel());
    const QString conf = path(QVAccountFiles::STunnelConfName);
    EXPECT_EQ(QFileInfo(conf).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_TRUE(QFile(conf).open(QIODevice::ReadOnly));
}

TEST_F(SignInParts, BackgroundRequestsWebManagementAndRememberMe)
{
    const QString bg = path(QVAccountFiles::BGFilePath);
    main->stateFiles().notifyDaemonWithOpCode("bckp", QStringList{"/a"});
    const QVariantMap first = read(bg);
    EXPECT_EQ(first,
              (QVariantMap{{"Users", QVariantList{kUser}},
                           {kUser, QVariantMap{{"OpCode", "bckp"}, {"backupset", QVariantList{"/a"}}}}}));
    EXPECT_EQ(QFileInfo(bg).permissions() & (QFile::WriteOther | QFile::WriteGroup | QFile::ReadOther),
              QFile::Permissions());
    main->stateFiles().notifyDaemonWithOpCode("dscn", std::nullopt);
    EXPECT_EQ(read(bg), first);
    QFile::remove(bg);
    main->stateFiles().notifyDaemonWithOpCode("quta", std::nullopt);
    EXPECT_EQ(read(bg), (QVariantMap{{"Users", QVariantList{kUser}}}));

    const QString web = setting("WebmanagementFilePath");
    const QString temp = setting("WebmanagementFilePathTemp");
    ASSERT_TRUE(PropertyList::write(web, QVariantMap{{kUser, "2"}}));
    ASSERT_TRUE(PropertyList::write(temp, QVariantMap{{kUser, "x"}, {"other", "y"}}));
    main->stateFiles().initialiseWebManagement();
    EXPECT_EQ(read(web).value(kUser).toString(), "3");
    EXPECT_EQ(read(temp).size(), 2);
    main->stateFiles().initialiseWebManagement();
    EXPECT_EQ(read(web).value(kUser).toString(), "3");
    EXPECT_EQ(read(temp), (QVariantMap{{"other", "y"}}));

    const QString last = path(QVAccountFiles::LastUserLoginDetailsFilePath);
    ASSERT_TRUE(PropertyList::write(last, QVariantMap{{"QuarvelUsername", kUser}, {"RememberDetails", 1}}));
    main->stateFiles().rememberMe(1);
    EXPECT_EQ(read(last).value("RememberDetails").toInt(), 1);
    main->stateFiles().rememberMe(0);
    EXPECT_EQ(read(last).value("RememberDetails").toInt(), 0);
}

TEST_F(SignInParts, TheDedupStatusFileIsWrittenOnceAndNeverOverwritten)
{
    const QString status = setting("UserStatusForDedup", kUser);
    QFile::remove(status);
    QVAccountStateFiles::writeDedupStatusInPlist();
    EXPECT_EQ(read(status), (QVariantMap{{"EnumerationStatus", "1"}}));
    ASSERT_TRUE(PropertyList::write(status, QVariantMap{{"EnumerationStatus", "0"}}));
    QVAccountStateFiles::writeDedupStatusInPlist();
    EXPECT_EQ(read(status), (QVariantMap{{"EnumerationStatus", "0"}}));
}

TEST_F(SignInParts, ScheduledJobsOfThisProfileGetTheNewPassword)
{
    const QuarvelScheduleFile file(path(QVAccountFiles::SchedulerSettingsFile));
    QuarvelScheduleItem mine;
    mine.setUsername(kUser + ": alice");
    mine.setPassword("old");
    QuarvelScheduleItem otherProfile = mine;
    otherProfile.setUsername(kUser + ": bob");
    QuarvelScheduleItem otherAccount = mine;
    otherAccount.setUsername("x@example.com: alice");
    ASSERT_TRUE(file.write({mine, otherProfile, otherAccount}));
    login->setLoggedInUserDetails(
        {{"QuarvelUsername", kUser}, {"isVorn", true}, {"EPassword", "stored-encoded"}});
    main->stateFiles().validatePasswordOfScheduledJobs();
    const auto items = file.read();
    ASSERT_TRUE(items && items->size() == 3);
    EXPECT_EQ(items->at(0).password(), "stored-encoded");
    EXPECT_EQ(items->at(1).password(), "old");
    EXPECT_EQ(items->at(2).password(), "old");
}

TEST_F(SignInParts, DedupFlowValue)
{
    const bool optimize = ZPUtility::optimizeCpuDefaultValue();
    const QString settings = setting("DeduplicationSettingFilePath", kUser);
    const QString override = setting("DedupFlowOverridePath", kUser);
    ASSERT_TRUE(
        PropertyList::write(path(QVAccountFiles::RootDeviceInfoPath), QVariantMap{{"device_id", "dev-1"}}));
    struct Case {
        const char *name;
        std::optional<QVariantMap> stored;
        QString overrideText;
        bool loginValue;
        bool newBucket;
        bool written;
    };
    for (const Case &c : {
             Case{"no file, off", std::nullopt, "", false, false, false},
             Case{"no file, on", std::nullopt, "", true, false, true},
             Case{"override on", std::nullopt, "1", false, false, true},
             Case{"equal value", QVariantMap{{"deduplicationEnabled", false}}, "", false, false, false},
             Case{"equal value, new bucket", QVariantMap{{"deduplicationEnabled", false}}, "", false, true,
                  true},
             Case{"stored cpu optimisation",
                  QVariantMap{{"OptimizeCpu", true}, {"deduplicationEnabled", false}}, "", true, false,
                  false},
         }) {
        SCOPED_TRACE(c.name);
        QFile::remove(settings);
        QFile::remove(override);
        if (c.stored) {
            ASSERT_TRUE(PropertyList::write(settings, *c.stored));
        }
        if (!c.overrideText.isEmpty()) {
            ASSERT_TRUE(QVAccountFiles::writeText(override, c.overrideText));
        }
        main->context().isNewlyBucketCreated = c.newBucket;
        host->frames.clear();
        main->services().writeDeduplicationFlowValueIfItIsEnabledInLogin({{"dedup_enabled", c.loginValue}});
        EXPECT_EQ(!host->frames.isEmpty(), c.written);
        if (!c.written)
            continue;
        const bool value = !optimize && (c.overrideText == "1" || (c.overrideText.isEmpty() && c.loginValue));
        EXPECT_EQ(read(settings), (QVariantMap{{"OptimizeCpu", optimize}, {"deduplicationEnabled", value}}));
        QVariantMap expected{
            {"Profile", "alice"}, {"UserName", kUser}, {"Deduplication", value}, {"DeviceId", "dev-1"}};
        if (c.newBucket)
            expected.insert("isNewlyBucketCreated", true);
        EXPECT_EQ(host->data("DeduplicationState"), expected);
        EXPECT_FALSE(main->context().isNewlyBucketCreated);
    }
}

TEST_F(SignInParts, MachineDetailsEveryThirtyDays)
{
    const QDateTime now = QDateTime::currentDateTime();
    main->services().setClock([now] { return now; });
    const QString file = setting("InstalledTimeFilePath");
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"AppInstalledTime", now.addDays(-29)}}));
    EXPECT_FALSE(main->services().shouldUpdateMachineDetails());
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"AppInstalledTime", now.addDays(-30)}}));
    EXPECT_TRUE(main->services().shouldUpdateMachineDetails());
    EXPECT_EQ(read(file).value("AppInstalledTime").toDateTime().toLocalTime().date(), now.date());
    // Every form value is escaped.
    User::sharedUser()->setPassword("a&b=c");
    EXPECT_TRUE(main->services().machineDetailsBody().contains("&password=a%26b%3Dc&"))
        << main->services().machineDetailsBody().toStdString();
    EXPECT_TRUE(main->services().shouldEnableSSL());
    main->services().enableSSLForRsync();
    EXPECT_TRUE(read(path(QVAccountFiles::DeamonPreferencePath)).value("SKeyL").toBool());
}

// Which running jobs sign-out and the stop request reach.
TEST_F(SignInParts, StoppingThisProfilesJobs)
{
    const auto job = [](const char *profile, int type, int detailed, int start) {
        return QVariantMap{{"profileName", profile},
                           {"operationType", type},
                           {"operationDetailedType", detailed},
                           {"operationStartType", start}};
    };
    ASSERT_TRUE(
        PropertyList::write(setting("CurrentJobs"),
                            QVariantMap{{kUser, QVariantList{job("alice", 0, 0, 1), // scheduled: left alone
                                                             job("alice", 0, 0, 2), // continuous protection
                                                             job("alice", 0, 1, 0), // network drive
                                                             job("bob", 0, 0, 0),   // another profile
                                                             job("alice", 2, 0, 0), // restore
                                                             job("alice", 1, 0, 0)}}})); // local backup
    User::sharedUser()->setMPCName("/desk");
    main->signOut().stopOngoingOperationsforUser(kUser);
    QStringList jobTypes;
    for (const QVariantMap &frame : host->frames) {
        EXPECT_EQ(frame.value("type").toString(), "BackupRestore");
        const QVariantMap data = frame.value("data").toMap();
        EXPECT_EQ(data.value("mpcName").toString(), "/desk");
        EXPECT_EQ(data.value("State").toString(), "Stop");
        jobTypes << data.value("JobType").toString();
    }
    EXPECT_EQ(jobTypes, (QStringList{"IntBackup", "IntRestore", "IntLocalBackup"}));

    host->frames.clear();
    main->signOut().onDisconnect();
    EXPECT_EQ(host->stopped, (QList<int>{0, 2, 1}));
    EXPECT_EQ(host->types(), (QStringList{"Logout"}));

    // Without the running-jobs file nothing is stopped, and sign-out still happens.
    QFile::remove(setting("CurrentJobs"));
    host->frames.clear();
    main->signOut().stopOngoingOperationsforUser(kUser);
    EXPECT_TRUE(host->frames.isEmpty());
    main->signOut().stopAllChannels(kUser);
    EXPECT_EQ(host->data("StopAllChannel"), (QVariantMap{{"Profile", "alice"}, {"UserName", kUser}}));
}

// The first volume and destination at sign-in.
TEST_F(SignInParts, DestinationAtSignIn)
{
    QTemporaryDir volume;
    main->destination().setInstallationVolume([&] { return volume.path(); });
    main->destination().setWritableCheck([](const QString &) { return false; });
    QFile::remove(path(QVAccountFiles::DestinationDrivePath));
    EXPECT_EQ(main->destination().destinationAtSignIn(), volume.path());
    EXPECT_NE(QVSupportFileManager::idFileManager()->destinationDrive(), volume.path());
    const QVariantMap entry = read(MultipleComputerState::ownPath()).value(kUser).toMap();
    EXPECT_EQ(entry.value("LocalBackupPath").toString(), QFileInfo(volume.path()).fileName());
    EXPECT_EQ(entry.value("EnableMultipleMacBackupKey").toString(), "1");
    EXPECT_FALSE(QFile::exists(path(QVAccountFiles::DestinationDrivePermissionCheck)));

    // A stored destination wins; an entry with a folder name keeps it (the machine-wide entry when the
    // user's own file has none), written to the user's own file.
    QFile::remove(MultipleComputerState::ownPath());
    ASSERT_TRUE(PropertyList::write(path(QVAccountFiles::MultiplePCStateFilePath),
                                    QVariantMap{{kUser, QVariantMap{{"MultipleMacFolderName", "Office"}}}}));
    main->destination().setWritableCheck([](const QString &) { return true; });
    ASSERT_TRUE(QVAccountFiles::writeText(path(QVAccountFiles::DestinationDrivePath), "/media/Backup"));
    EXPECT_EQ(main->destination().destinationAtSignIn(), "/media/Backup");
    EXPECT_EQ(QVSupportFileManager::idFileManager()->destinationDrive(), "/media/Backup");
    EXPECT_EQ(read(MultipleComputerState::ownPath()).value(kUser).toMap(),
              (QVariantMap{{"MultipleMacFolderName", "Office"}, {"LocalBackupPath", "Backup"}}));
    EXPECT_EQ(read(path(QVAccountFiles::MultiplePCStateFilePath)).value(kUser).toMap(),
              (QVariantMap{{"MultipleMacFolderName", "Office"}}));
    EXPECT_TRUE(QFile::exists(path(QVAccountFiles::DestinationDrivePermissionCheck)));

    // The size flags follow a mounted volume by a plain prefix.
    ASSERT_TRUE(PropertyList::write(path(QVAccountFiles::BackupsetPath), QStringList{"/media/Disk2/docs"}));
    main->destination().VolumeDidMount("/media/Disk");
    EXPECT_EQ(QFile(path(QVAccountFiles::BackupsetSizeFlagPath)).exists(), true);
    EXPECT_FALSE(QFile::exists(path(QVAccountFiles::LocalBackupsetSizeFlagPath)));
}

// A backup-state database that is still keyed loses its key; its mode stays owner-only.
TEST_F(SignInParts, BackupStateDatabaseLosesItsKeyAndStaysPrivate)
{
    const QString file = path(QVAccountFiles::LDBFolder) + kUser + ".zp";
    QDir().mkpath(QFileInfo(file).path());
    {
        auto db = QBDatabase::databaseWithPath(file);
        ASSERT_TRUE(db->open());
        ASSERT_TRUE(db->executeUpdate("CREATE TABLE t(x)"));
        db->close();
    }
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    ASSERT_FALSE(raw.read(15).startsWith("SQLite format 3"));
    raw.close();

    main->removeEncryptionOfBackupStateDatabase(kUser);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.read(15).startsWith("SQLite format 3"));
    EXPECT_EQ(QFile::permissions(file) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

// After the sign-in's main body: the settings panes reload, a sync-first plan opens the sync
// view, and an rsync account that has an application-preference entry gets it marked, SSL on
// and the tunnel's configuration; an account without an entry gets none of that.
TEST_F(SignInParts, AfterTheSignInThePanesReloadAndAnRsyncEntryIsMarked)
{
    const QString preferences = setting("ApplicationPreferenceFile");
    const QVariantMap other{{"RsyncSettingsRetrieved", false}};
    struct Case {
        bool vorn;
        bool withEntry;
        int planType;
        bool marked;
    };
    for (const Case c : {Case{true, true, 0, false}, Case{false, false, 1, false}, Case{false, true, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "vorn " << c.vorn << " entry " << c.withEntry);
        QFile::remove(preferences);
        QFile::remove(path(QVAccountFiles::DeamonPreferencePath));
        QFile::remove(path(QVAccountFiles::STunnelConfName));
        QVariantMap stored{{"someone@example.com", other}};
        if (c.withEntry)
            stored.insert(kUser, QVariantMap{{"AppleLanguages", QStringList{"en"}}});
        ASSERT_TRUE(PropertyList::write(preferences, stored));
        User::sharedUser()->setVornUser(c.vorn);
        ZPUtilityBase::setTabViewPlanType(c.planType);
        host->events.clear();

        main->loginSuccessfulWithDetails({}, {{"IsVorn", c.vorn}});
        ZPUtilityBase::setTabViewPlanType(0);

        EXPECT_TRUE(host->events.contains("reloadPreferences"));
        EXPECT_EQ(host->events.contains("syncView"), c.planType == 1);
        const QVariantMap after = read(preferences);
        EXPECT_EQ(after.value("someone@example.com").toMap(), other);
        EXPECT_EQ(after.contains(kUser), c.withEntry);
        const QVariantMap entry = after.value(kUser).toMap();
        EXPECT_EQ(entry.contains("RsyncSettingsRetrieved"), c.marked);
        if (c.withEntry) {
            EXPECT_EQ(entry.value("AppleLanguages").toStringList(), QStringList{"en"});
        }
        EXPECT_EQ(read(path(QVAccountFiles::DeamonPreferencePath)).value("SKeyL").toBool(), c.marked);
        EXPECT_EQ(QFile::exists(path(QVAccountFiles::STunnelConfName)), c.marked);
    }
}

// Only a sign-in after a sign-out makes the views start afresh for the account; the sign-in
// leaves the disconnected state either way.
TEST_F(SignInParts, ASignInAfterASignOutRenewsTheViewsPerAccountState)
{
    details({{"QuarvelUsername", kUser}});
    main->loginSuccessfulWithDetails({}, accountDetails);
    ASSERT_TRUE(host->events.contains("mainWindow"));
    EXPECT_FALSE(host->events.contains("changeUserObject")) << "a first sign-in has nothing to renew";

    login->disconnectAccountWithoutAsking();
    ASSERT_TRUE(login->isDisconnected());
    host->events.clear();
    // The next sign-in attempt.
    main->setPvtKeyValidatedcalledOnce(false);
    details({{"QuarvelUsername", kUser}});
    main->loginSuccessfulWithDetails({}, accountDetails);
    ASSERT_TRUE(host->events.contains("mainWindow"));
    EXPECT_EQ(host->events.count("changeUserObject"), 1);
    EXPECT_FALSE(login->isDisconnected());
}
