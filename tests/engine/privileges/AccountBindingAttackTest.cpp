#include "tests/engine/privileges/PrivilegeFixture.h"

#include "engine/listing/ListingLifecycle.h"
#include "engine/listing/ListingWorkQueue.h"
#include "common/account/ClientUser.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/ListingShellServices.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/PerAccountRequestHandler.h"

#include <QFileInfo>

#include <unistd.h>

using namespace privilegetest;

// B signs in and runs a backup; A, signed in with an account of its own, goes for B's account: a
// sign-in whose details of A's own name B's account, keys that the check and a handler would read
// differently, the machine-wide device file, the work queue in A's home, and a start type that only
// the engine's scheduler may give.
class AccountBindingAttackTest : public BackupOfBTest {
protected:
    QVariantMap onA(const QVariantMap &more) const
    {
        QVariantMap data{{"profileName", a.profile()}};
        data.insert(more);
        return data;
    }
    QString refusal(const QString &type, const QString &account) const
    {
        return QStringLiteral("Refused %1 for account \"%2\" on profile \"%3\"").arg(type, account, a.profile());
    }
};

TEST_F(AccountBindingAttackTest, SignInDetailsNamingAnotherAccountBindItOnlyWithTheServicesConsent)
{
    const QString detailsOfB = b.accountFolderOfProfile() + "/LoginDetails.plist";
    const QVariantMap wholeAccount = onA({{"quarvelUserName", b.account}, {"UserName", b.account}});

    // A's own details name B's account with a guessed password: the service refuses them, so the
    // account-wide messages that follow act for nobody.
    ASSERT_TRUE(writeSignInDetails(a, b.account, "a guess"));
    a.app.send("NormalLogin", onA({{"quarvelUserName", b.account}}));
    a.app.send("MachineDelete", wholeAccount);
    a.app.send("StopAllChannel", wholeAccount);
    ASSERT_TRUE(traceShows(refusal("StopAllChannel", b.account))) << daemonTrace().toStdString();
    ASSERT_NO_FATAL_FAILURE(settle());
    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains(refusal("NormalLogin", b.account))) << trace.toStdString();
    EXPECT_TRUE(trace.contains(refusal("MachineDelete", b.account)));
    EXPECT_FALSE(controller->profileAccounts().owns(a.profile(), b.account));
    EXPECT_EQ(controller->profileAccounts().entryOf(a.profile())->account, a.account) << "A's own binding stays";
    EXPECT_TRUE(backupOfB->cancelRequests().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(detailsOfB));

    // With the account's real password A's profile signs in too; the account is then no longer B's
    // alone, and A cannot end what runs for it on B's profile.
    ASSERT_TRUE(writeSignInDetails(a, b.account));
    a.app.send("NormalLogin", onA({{"quarvelUserName", b.account}}));
    ASSERT_TRUE(pumpUntil([&] { return controller->profileAccounts().owns(a.profile(), b.account); }));
    a.app.send("MachineDelete", wholeAccount);
    a.app.send("StopAllChannel", wholeAccount);
    ASSERT_TRUE(traceShows(refusal("StopAllChannel", b.account) + " from uid " + QString::number(a.user.uid) +
                           ": another user's profile signed in with that account too"));
    EXPECT_TRUE(daemonTrace().contains(refusal("MachineDelete", b.account)));
    EXPECT_EQ(controller->profileAccounts().entryOf(b.profile())->account, b.account) << "B's binding stays";
    EXPECT_TRUE(backupOfB->cancelRequests().isEmpty());
}

TEST_F(AccountBindingAttackTest, EveryKeyAndEntryThatNamesAnAccountIsChecked)
{
    auto perAccount = std::make_shared<PerAccountRequestHandler>(*controller);
    controller->messageHandlers().perAccount = perAccount;
    const QString deviceFile = StandardPath::standardize(ZPLocalizedString("RootDeviceInfoPath"));
    const QVariantMap device{{"device_id", "planted"}, {"server_root", "/planted"}};

    // Each names A's own account where the check used to look and B's where a handler reads.
    const struct {
        const char *type;
        QVariantMap data;
    } attempts[] = {
        {"BackupRestore",
         {{"Profile", a.profile()}, {"quarvelUserName", a.account}, {"UserName", b.account},
          {"JobType", "IntBackup"}, {"State", "Stop"}}},
        {"ArchiveCleanup",
         {{"Profile", a.profile()}, {"userName", a.account}, {"UserName", b.account}, {"state", "start"}}},
        {"DeduplicationState",
         {{"Profile", a.profile()}, {"userName", a.account}, {"UserName", b.account}, {"Deduplication", true}}},
        {"SaveRootDeviceInfo", {{"DeviceInfo", QVariantMap{{b.account, device}}}}},
        {"SaveRootDeviceInfo", {{"DeviceInfo", QVariantMap{{a.account, device}, {b.account, device}}}}},
    };
    for (const auto &attempt : attempts)
        a.app.send(attempt.type, attempt.data);
    // A's own entry still reaches the file.
    a.app.send("SaveRootDeviceInfo", {{"DeviceInfo", QVariantMap{{a.account, device}}}});
    ASSERT_TRUE(pumpUntil([&] { return PropertyList::readDictionary(deviceFile).contains(a.account); }))
        << daemonTrace().toStdString();
    ASSERT_NO_FATAL_FAILURE(settle());

    const QString trace = daemonTrace();
    for (const auto &attempt : attempts) {
        const QString type = QString::fromLatin1(attempt.type);
        EXPECT_TRUE(trace.contains(QStringLiteral("Refused %1 for account").arg(type))) << attempt.type;
    }
    EXPECT_EQ(trace.count("the message names two accounts"), 3) << trace.toStdString();
    EXPECT_EQ(PropertyList::readDictionary(deviceFile).keys(), QStringList{a.account});
    EXPECT_TRUE(backupOfB->cancelRequests().isEmpty());
}

TEST_F(AccountBindingAttackTest, AQueuedAccountIsRefreshedOnlyForTheProfileThatSignedInWithIt)
{
    qputenv("ZP_CONSOLE_USER", a.profile().toUtf8());
    ListingShellServices listing(*controller);
    ListingLifecycle &lifecycle = listing.lifecycle();
    // The queue lies in A's home, written by A; B's listing details are root's.
    const QString queuePath = QDir::cleanPath(
        SystemLocations::expandTildeForProfile(ZPLocalizedString("BGFilePath"), a.profile()));
    ASSERT_TRUE(TestUsers::writeOwnedFile(
        a.user, queuePath,
        PropertyList::toData(QVariantMap{{"Users", QStringList{b.account, a.account}},
                                         {b.account, QVariantMap{{"OpCode", "bckp"}}}})));
    const QString detailsOfB = ZPLoggerSupport::stringWithFormat(ZPLocalizedString("LDBDetailsFilePath"), {b.account});
    ASSERT_TRUE(QDir().mkpath(QFileInfo(detailsOfB).path()));
    ASSERT_TRUE(PropertyList::write(detailsOfB, QVariantMap{{"Password", encryptedString(passwordOf(b.account))}}));

    lifecycle.poll();
    lifecycle.waitForRefresh();
    qputenv("ZP_CONSOLE_USER", "");

    EXPECT_TRUE(daemonTrace().contains(
        QStringLiteral("profile %1 has not signed in with the queued account %2").arg(a.profile(), b.account)));
    EXPECT_EQ(lifecycle.workQueueOfProfile(a.profile()).users(), QStringList{a.account});
    EXPECT_EQ(PropertyList::readDictionary(detailsOfB).keys(), QStringList{"Password"})
        << "no refresh of B's listing began";
}

TEST_F(AccountBindingAttackTest, APeersOperationIsInteractiveWhateverStartTypeItClaims)
{
    // A scheduled (1) or continuous (2) start would let the user's own power-off setting turn the
    // machine off after the run.
    for (const int claimed : {1, 2}) {
        const int index = int(operations.size());
        a.app.send("clientCoreOperation", operationRequest(a, a.account, 0, claimed));
        ASSERT_TRUE(pumpUntil([&] { return operation(index) && operation(index)->wasBegun(); }))
            << daemonTrace().toStdString();
        EXPECT_EQ(operation(index)->data->operationStartType(), 0) << "claimed " << claimed;
        a.app.send("clientCoreOperation", operationRequest(a, a.account, 3));
        ASSERT_TRUE(pumpUntil([&] { return !operation(index)->cancelRequests().isEmpty(); }));
        operation(index)->complete();
        ASSERT_TRUE(pumpUntil([&] {
            return !QuarvelCoreOperationsCoordinator::sharedCoordinator()->doesOperationExistForUser(a.account, 0,
                                                                                                     a.profile());
        }));
    }
}

TEST_F(AccountBindingAttackTest, TheOlderPathsEngineGetsOnlyItsOwnProfilesProxy)
{
    const auto proxyFileOf = [](const Player &player) {
        return QDir::cleanPath(SystemLocations::expandTildeForProfile(ZPLocalizedString("ProxySetting"), player.profile()));
    };
    const auto proxyOf = [](const QString &name) {
        return PropertyList::toData(QVariantMap{{"ProxyEnable", 1},
                                                {"ProxyAddress", "127.0.0.1"},
                                                {"ProxyPort", "3128"},
                                                {"ProxyAuthEnable", 1},
                                                {"ProxyUserName", name},
                                                {"ProxyPassword", encryptedString("proxy-secret-of-" + name)}});
    };
    ASSERT_TRUE(TestUsers::writeOwnedFile(b.user, proxyFileOf(b), proxyOf("b")));
    // What the engine's search hands its transfer engine: the contents of every file it names.
    LegacyJobServices services(*controller);
    const auto handedOver = [&] {
        ClientUser user;
        user.setUserName(a.account);
        user.setEncodedPwd("encoded");
        user.setEncodedPvtKey("key");
        const std::unique_ptr<SearchController> search = services.makeSearch(user, a.profile(), false);
        QString text;
        for (const QString &argument : search ? search->searchArguments() : QStringList()) {
            const qsizetype equals = argument.indexOf('=');
            QFile file(argument.mid(equals + 1));
            text += argument + "\n";
            if (equals > 0 && file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    };

    // A's settings are a link to B's file.
    const QByteArray target = QFile::encodeName(proxyFileOf(b));
    const QByteArray own = QFile::encodeName(proxyFileOf(a));
    ASSERT_EQ(TestUsers::runAs(a.user, [&] { return ::symlink(target.constData(), own.constData()) == 0 ? 0 : 1; }), 0);
    const QString throughLink = handedOver();
    EXPECT_FALSE(throughLink.contains("proxy-secret-of-b")) << throughLink.toStdString();
    EXPECT_TRUE(throughLink.contains("--proxy=")) << "no proxy at all";

    // A's own settings reach A's engine.
    ASSERT_EQ(TestUsers::runAs(a.user, [&] { return ::unlink(own.constData()) == 0 ? 0 : 1; }), 0);
    ASSERT_TRUE(TestUsers::writeOwnedFile(a.user, proxyFileOf(a), proxyOf("a")));
    EXPECT_TRUE(handedOver().contains("proxy-secret-of-a"));
}

TEST_F(AccountBindingAttackTest, ARecordMadeBeforeTheServiceWasAskedIsNotTrusted)
{
    // An engine that took a name in the sign-in details as proof recorded A's profile for B's account.
    const QVariantMap older{{a.profile(), QVariantMap{{"account", b.account}, {"uid", qlonglong(a.user.uid)}}},
                            {b.profile(), QVariantMap{{"account", b.account},
                                                      {"uid", qlonglong(b.user.uid)},
                                                      {"serviceAccepted", true}}}};
    ASSERT_TRUE(SafeFile::replace(ProfileAccounts::filePath(), PropertyList::toData(older), 0600));
    const ProfileAccounts reread;
    EXPECT_FALSE(reread.entryOf(a.profile()));
    EXPECT_TRUE(reread.owns(b.profile(), b.account));
}
