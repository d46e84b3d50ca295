#include "tests/app/signin/SignInTestSupport.h"

#include "common/account/ZPUtility.h"
#include "common/utility/ZPUtilityBase.h"

namespace {
const QString kUser = QStringLiteral("dana@example.com");
const QString kPassword = QStringLiteral("pa ss&word");
} // namespace

// A typed sign-in of a storage-service account: the details, the files for the engine and the
// monitor, the main window and the exact frames to the engine.
TEST_F(SignInFixture, TypedSignInWritesTheAccountFilesAndSendsTheSignInFrames)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, kPassword));
    ASSERT_TRUE(login->lastError().isEmpty()) << login->lastError().toStdString();

    const QVariantMap l = login->loggedInUserDetails();
    const QString port = QString::number(service.port());
    EXPECT_EQ(l.value("QuarvelUsername").toString(), kUser);
    EXPECT_EQ(decryptedString(l.value("QuarvelPassword").toString()), kPassword);
    EXPECT_EQ(l.value("vornsrvrport").toString(), port);
    EXPECT_EQ(decryptedString(l.value("EPassword").toString()), engineForm(kPassword));
    EXPECT_EQ(decryptedString(l.value("encpvtkey").toString()), engineForm("pvtkey"));
    EXPECT_FALSE(l.contains("pvtkey"));
    EXPECT_EQ(login->loggedInAccountDetails().value("EncType").toString(), "DEFAULT");

    User *user = User::sharedUser();
    EXPECT_EQ(user->UserName(), kUser);
    EXPECT_EQ(user->Port(), "--port=" + port);
    EXPECT_EQ(user->EncodedPwd(), engineForm(kPassword));
    EXPECT_TRUE(user->isVornUser());
    EXPECT_TRUE(user->isDefaultKey());

    // The whole details, for the engine, the scheduler and the next start.
    EXPECT_EQ(PropertyList::readDictionary(path(QVAccountFiles::LastUserLoginDetailsFilePath)), l);
    EXPECT_EQ(PropertyList::readDictionary(path(QVAccountFiles::LoginDetailsFilePath)), l);
    const QString encoded = path(QVAccountFiles::EncKeyPath) + "ENCL";
    EXPECT_EQ(decryptedString(textOf(encoded)), engineForm("pvtkey"));
    EXPECT_EQ(textOf(encoded + ".chk"), ZPUtility::md5HashOfFilePath(encoded));
    // The key and both check files lie in this profile's own account folder, where the engine
    // checks them before a local run.
    EXPECT_EQ(QFileInfo(encoded).absolutePath(), path(QVAccountFiles::UserFolder));
    EXPECT_EQ(textOf(path(QVAccountFiles::UserFolder) + "/" + kUser + ".chk"), ZPUtility::md5HashOfString(kUser));
    EXPECT_EQ(PropertyList::readDictionary(path(QVAccountFiles::VornUserDetails)),
              (QVariantMap{{"isVornUser", "1"}}));
    EXPECT_EQ(textOf(setting("AccountTypeFilePath", kUser)), "false");
    EXPECT_FALSE(textOf(path(QVAccountFiles::DestinationDrivePath)).isEmpty());
    // The destination is shown in the views, and mounted volumes are followed from here on.
    EXPECT_EQ(host->shownDestinations, QStringList{textOf(path(QVAccountFiles::DestinationDrivePath))});
    EXPECT_EQ(host->volumeObservations, 1);
    EXPECT_TRUE(QFile::exists(setting("InstalledTimeFilePath")));
    EXPECT_FALSE(QFile::exists(setting("DisconnectFilePath", kUser)));
    for (const QString &file : {path(QVAccountFiles::LastUserLoginDetailsFilePath), encoded})
        EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
                  QFile::Permissions())
            << file.toStdString();

    // A first sign-in on this computer shows the guide before the main window and gives the
    // account its default schedule, its default backup set and its guides; the access check of
    // protected folders ends the sequence, and both set panes read their sets again 5 s later.
    EXPECT_EQ(host->events, (QStringList{"localVisualHelp 1", "guide 1", "guidesShown 0", "mainWindow",
                                         "defaultSchedule", "defaultBackupSet 1", "guidesShown 0",
                                         "fileCountReset", "fullDiskAccess", "reloadPreferences"}));
    for (const auto &d : host->delayed)
        if (d.milliseconds == 5000)
            d.work();
    EXPECT_TRUE(host->events.contains("reloadBackupset"));
    EXPECT_TRUE(host->events.contains("reloadNetworkDriveSet"));
    host->events.clear();
    EXPECT_EQ(host->connects, 1);
    EXPECT_EQ(host->windowTitle, "");
    EXPECT_EQ(host->loginTitle, kUser);
    EXPECT_EQ(host->quotaDetails.value("QuarvelQuota"), l.value("QuarvelQuota"));
    EXPECT_FALSE(l.value("QuarvelQuota").toString().isEmpty());
    EXPECT_EQ(host->signalsPosted, (QStringList{"EnablePreferencesNotification", "setRemoteManage"}));
    EXPECT_EQ(host->types(),
              (QStringList{"NormalLogin", "BackupSetChanged", "BackupSetChanged", "RemoteManage"}));
    EXPECT_EQ(host->data("NormalLogin"),
              (QVariantMap{{"profileName", "alice"}, {"quarvelUserName", kUser}, {"userType", 0}}));
    EXPECT_EQ(host->data("BackupSetChanged", 0),
              (QVariantMap{{"Profile", "alice"}, {"UserName", kUser}, {"ChangeType", "Online"}}));
    EXPECT_EQ(host->data("BackupSetChanged", 1),
              (QVariantMap{{"Profile", "alice"}, {"UserName", kUser}, {"ChangeType", "Local"}}));
    EXPECT_EQ(host->data("RemoteManage"), (QVariantMap{{"Profile", "alice"},
                                                       {"UserName", kUser},
                                                       {"ChannelType", "EnableDisable"},
                                                       {"block", false},
                                                       {"OnLogin", true}}));

    // The next start signs in by itself; not the first sign-in any more, so sizes are asked for.
    makeApplication();
    ASSERT_TRUE(login->autoLogin());
    ASSERT_TRUE(nettest::waitFor([&] { return !login->isValidating(); }));
    EXPECT_EQ(host->types(), (QStringList{"AutoLogin", "CalculateSize", "RemoteManage"}));
    EXPECT_FALSE(host->events.contains("defaultSchedule"));
    EXPECT_FALSE(host->events.contains("defaultBackupSet 1"));
    EXPECT_FALSE(host->events.contains("fileCountReset")) << "only a typed sign-in starts the counts afresh";
    EXPECT_FALSE(host->events.contains("guide 1"));
    EXPECT_TRUE(host->events.contains("guidesShown 1")) << host->events.join(',').toStdString();
    EXPECT_FALSE(host->events.contains("guidesShown 0"));
    EXPECT_EQ(host->data("AutoLogin"),
              (QVariantMap{{"profileName", "alice"}, {"quarvelUserName", kUser}, {"userType", 0}}));
    EXPECT_EQ(host->data("CalculateSize"),
              (QVariantMap{{"profileName", "alice"}, {"quarvelUserName", kUser}, {"userType", 0}}));
}

// The sidebar layout the account server names in its answer: plan type 1 opens the sync view at
// the end of the sign-in; the next sign-in of an account without it goes back to the usual layout.
TEST_F(SignInFixture, TheAccountAnswersPlanTypeLaysOutTheSidebar)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    for (const int planType : {1, 0}) {
        SCOPED_TRACE(planType);
        ASSERT_TRUE(service.changeAccount(kUser, {"--tab-plan-type", QString::number(planType)}));
        host->events.clear();
        ASSERT_TRUE(signIn(kUser, kPassword));
        ASSERT_TRUE(login->lastError().isEmpty()) << login->lastError().toStdString();
        EXPECT_EQ(ZPUtilityBase::getTabViewPlanType(), planType);
        EXPECT_EQ(host->events.contains("syncView"), planType == 1) << host->events.join(',').toStdString();
    }
}

TEST_F(SignInFixture, RefusedSignInsLeaveNothingBehind)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, "wrong"));
    EXPECT_EQ(login->lastError(), "Invalid username or Password");
    ASSERT_TRUE(signIn("", ""));
    EXPECT_FALSE(login->lastError().isEmpty());
    EXPECT_EQ(host->events, (QStringList{"loginPanel", "loginPanel"}));
    EXPECT_TRUE(host->frames.isEmpty());
    EXPECT_EQ(host->connects, 0);
    EXPECT_FALSE(QFile::exists(path(QVAccountFiles::LastUserLoginDetailsFilePath)));

    // Nothing to sign in with at start: the panel stays.
    makeApplication();
    EXPECT_FALSE(login->autoLogin());
}

// An account with its own key asks for it, refuses a wrong one and keeps the right one scrambled.
TEST_F(SignInFixture, PrivateKeyAccountsSignInWithTheirKey)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0, "my key"));
    ASSERT_TRUE(signIn(kUser, kPassword));
    EXPECT_TRUE(login->needsPrivateKey());
    EXPECT_TRUE(host->events.contains("askForPrivateKey"));
    ASSERT_TRUE(signIn(kUser, kPassword, "not my key"));
    EXPECT_TRUE(login->lastError().startsWith("Invalid encryption key"));
    EXPECT_TRUE(host->frames.isEmpty());

    ASSERT_TRUE(signIn(kUser, kPassword, "my key"));
    ASSERT_TRUE(login->lastError().isEmpty()) << login->lastError().toStdString();
    const QVariantMap l = login->loggedInUserDetails();
    EXPECT_EQ(decryptedString(l.value("pvtkey").toString()), "my key");
    EXPECT_EQ(login->loggedInAccountDetails().value("EncType").toString(), "PRIVATE");
    EXPECT_FALSE(User::sharedUser()->isDefaultKey());
    EXPECT_EQ(User::sharedUser()->EncodedPrivKey(), engineForm("my key"));
    EXPECT_EQ(textOf(path(QVAccountFiles::EncKeyPath)), l.value("pvtkey").toString());
    EXPECT_EQ(PropertyList::readDictionary(path(QVAccountFiles::EncPrefKeyPath)).value(kUser).toString(),
              l.value("pvtkey").toString());
    EXPECT_EQ(decryptedString(textOf(path(QVAccountFiles::EncKeyPath) + "ENCL")), engineForm("my key"));
}

// A dedup account signed in at start: "userType" 1, a second "AutoLogin" 10 s later and no
// online set change.
TEST_F(SignInFixture, AutomaticSignInOfADedupAccount)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 1));
    ASSERT_TRUE(signIn(kUser, kPassword));
    makeApplication();
    ASSERT_TRUE(login->autoLogin());
    ASSERT_TRUE(nettest::waitFor([&] { return !login->isValidating(); }));
    EXPECT_EQ(host->types(), (QStringList{"AutoLogin", "CalculateSize", "RemoteManage"}));
    EXPECT_EQ(host->data("AutoLogin").value("userType").toInt(), 1);
    EXPECT_EQ(host->data("CalculateSize").value("userType").toInt(), 1);
    QList<int> delays;
    for (const auto &d : host->delayed)
        delays << d.milliseconds;
    EXPECT_TRUE(delays.contains(10000));
    for (const auto &d : host->delayed)
        d.work();
    EXPECT_EQ(host->types().last(), "AutoLogin");
    EXPECT_EQ(host->frames.last().value("data").toMap(),
              (QVariantMap{{"profileName", "alice"}, {"quarvelUserName", kUser}, {"Time", "Second"}}));
    // Nothing moved out of the online set: no second walk of it.
    EXPECT_FALSE(host->events.contains("onlineEnumeration"));
    ZPUtility::setUserTypeWithDedupState(false);
}

// The same when the main window's set-up moved network-drive paths out of the online set: the
// online set is walked again 12 s later.
TEST_F(SignInFixture, AutomaticSignInWalksTheOnlineSetAgainAfterTheNetworkDriveSplit)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 1));
    ASSERT_TRUE(signIn(kUser, kPassword));
    makeApplication();
    host->networkDriveDataSeprated = true;
    ASSERT_TRUE(login->autoLogin());
    ASSERT_TRUE(nettest::waitFor([&] { return !login->isValidating(); }));
    bool at12s = false;
    for (const auto &d : host->delayed)
        if (d.milliseconds == 12000) {
            at12s = true;
            d.work();
        }
    EXPECT_TRUE(at12s);
    EXPECT_EQ(host->events.count("onlineEnumeration"), 1);
    ZPUtility::setUserTypeWithDedupState(false);
}

// Remember-me off: the next start shows the panel, and sign-out leaves no password behind.
TEST_F(SignInFixture, ForgottenUsersAreNotSignedInAgain)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, kPassword, {}, false));
    EXPECT_EQ(PropertyList::readDictionary(path(QVAccountFiles::LastUserLoginDetailsFilePath))
                  .value("RememberDetails")
                  .toInt(),
              0);
    login->DisconnectAccount();
    const QVariantMap last = PropertyList::readDictionary(path(QVAccountFiles::LastUserLoginDetailsFilePath));
    EXPECT_EQ(last.value("QuarvelUsername").toString(), kUser);
    EXPECT_FALSE(last.contains("QuarvelPassword"));
    EXPECT_FALSE(last.contains("EPassword"));
    makeApplication();
    EXPECT_FALSE(login->autoLogin());
}

// Sign-out: the engine is told, the disconnect marker written, and running jobs are stopped only
// after the user agreed.
TEST_F(SignInFixture, SignOutAsksBeforeStoppingRunningJobs)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, kPassword));
    ASSERT_TRUE(PropertyList::write(
        setting("CurrentJobs"), QVariantMap{{kUser, QVariantList{QVariantMap{{"profileName", "alice"},
                                                                             {"operationType", 0},
                                                                             {"operationDetailedType", 0},
                                                                             {"operationStartType", 0}}}}}));
    host->frames.clear();
    host->events.clear();
    host->alertAnswer = 0;
    login->DisconnectAccount();
    EXPECT_EQ(host->alerts.size(), 1);
    EXPECT_TRUE(host->frames.isEmpty());
    EXPECT_FALSE(login->isDisconnected());

    host->alertAnswer = 1;
    login->DisconnectAccount();
    EXPECT_EQ(host->types(), (QStringList{"Logout"}));
    EXPECT_EQ(host->data("Logout"), (QVariantMap{{"profileName", "alice"}, {"quarvelUserName", kUser}}));
    EXPECT_EQ(host->stopped, (QList<int>{0}));
    EXPECT_EQ(textOf(setting("DisconnectFilePath", kUser)), "1");
    EXPECT_TRUE(login->isDisconnected());
    EXPECT_EQ(host->events, (QStringList{"resetViews", "loginPanel"}));
    EXPECT_EQ(host->signalsPosted.last(), "DisablePreferencesNotification") << "the monitor's signed-out look";

    // Signing in again clears the marker and the disconnected state.
    ASSERT_TRUE(signIn(kUser, kPassword));
    EXPECT_FALSE(QFile::exists(setting("DisconnectFilePath", kUser)));
    EXPECT_FALSE(login->isDisconnected());
}

// The service no longer knows this computer's device: another computer adopted it. The account's
// interactive work and console channels stop before the sign-out, which asks nothing even with a
// backup running (the user cannot keep it), and the panel tells why.
TEST_F(SignInFixture, AnAdoptedComputerStopsItsWorkAndChannelsAndSignsOutWithoutAsking)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, kPassword));
    ASSERT_TRUE(PropertyList::write(
        setting("CurrentJobs"), QVariantMap{{kUser, QVariantList{QVariantMap{{"profileName", "alice"},
                                                                             {"operationType", 0},
                                                                             {"operationDetailedType", 0},
                                                                             {"operationStartType", 0}}}}}));
    host->frames.clear();
    host->events.clear();
    host->alertAnswer = 0; // a question would keep the account signed in
    main->logoutOnMachineAdopt();
    EXPECT_TRUE(host->alerts.isEmpty()) << host->alerts.join(" | ").toStdString();
    EXPECT_EQ(host->types(), (QStringList{"BackupRestore", "StopAllChannel", "Logout"}));
    EXPECT_EQ(host->data("BackupRestore").value("JobType").toString(), "IntBackup");
    EXPECT_EQ(host->data("StopAllChannel"), (QVariantMap{{"Profile", "alice"}, {"UserName", kUser}}));
    EXPECT_TRUE(login->isDisconnected());
    EXPECT_EQ(textOf(setting("DisconnectFilePath", kUser)), "1");
    EXPECT_TRUE(host->events.contains("loginPanel"));
    EXPECT_EQ(host->loginMessage, "You have been logged out as this computer has been replaced by another computer.");
}

// The engine opens the console session from the remote-management addresses of the sign-in files,
// so a sign-in keeps those of the account service's user-details reply. When that call fails the
// account still signs in, only without them.
TEST_F(SignInFixture, SignInKeepsTheRemoteManagementAddresses)
{
    ASSERT_TRUE(service.addAccount(kUser, kPassword, 0));
    ASSERT_TRUE(signIn(kUser, kPassword));
    ASSERT_TRUE(login->lastError().isEmpty()) << login->lastError().toStdString();
    const QVariantMap kept{{"remote_manage_server_https", "127.0.0.1"},
                           {"remote_manage_websock_server", "yes"},
                           {"remotemanageServer", "127.0.0.1"}};
    for (const int file : {QVAccountFiles::LastUserLoginDetailsFilePath, QVAccountFiles::LoginDetailsFilePath}) {
        const QVariantMap details = PropertyList::readDictionary(path(file));
        for (auto it = kept.begin(); it != kept.end(); ++it)
            EXPECT_EQ(details.value(it.key()), it.value()) << it.key().toStdString() << " in " << path(file).toStdString();
        // The reply's own name of the older address is not a sign-in key.
        EXPECT_FALSE(details.contains("remote_manage_server"));
    }

    service.addFault({{"op", "webapi"}, {"action", "drop"}, {"path", "/cgi-bin/v1/user-details.cgi"}, {"count", 0}});
    ASSERT_TRUE(signIn(kUser, kPassword));
    EXPECT_TRUE(login->lastError().isEmpty()) << login->lastError().toStdString();
    EXPECT_TRUE(login->isPerformLoginDone());
    const QVariantMap details = PropertyList::readDictionary(path(QVAccountFiles::LoginDetailsFilePath));
    EXPECT_EQ(details.value("QuarvelUsername").toString(), kUser);
    EXPECT_FALSE(details.contains("remote_manage_server_https"));
}
