#include "tests/engine/privileges/PrivilegeFixture.h"

#include <QFileInfo>

using namespace privilegetest;

namespace {

QStringList fileNamesIn(const QList<QVariantMap> &messages)
{
    QStringList names;
    for (const QVariantMap &message : messages)
        names << message.value("operationData").toMap().value("fileName").toString();
    return names;
}

} // namespace

// B signs in and runs a backup; A, signed in with an account of its own, tries to reach B's account
// and B's operation by naming B's account on A's profile or by naming B's profile.
class AccountOwnershipTest : public BackupOfBTest {};

TEST_F(AccountOwnershipTest, AnotherUsersAccountCannotBeBoundStartedOrControlled)
{
    // Each road names B's account: on A's own profile (the message server lets the profile pass), or
    // on B's profile (the message server refuses it at once).
    const struct {
        const char *type;
        QVariantMap data;
    } attempts[] = {
        {"PingMessage", {{"profileName", a.profile()}, {"quarvelUserName", b.account}}},
        {"PingFromMonitor", {{"profileName", a.profile()}, {"quarvelUserName", b.account}}},
        {"NormalLogin", {{"profileName", a.profile()}, {"quarvelUserName", b.account}}},
        {"AutoLogin", {{"profileName", a.profile()}, {"quarvelUserName", b.account}}},
        {"clientCoreOperation", operationRequest(a, b.account, 0)},
        {"clientCoreOperation", operationRequest(a, b.account, 1)},
        {"clientCoreOperation", operationRequest(a, b.account, 3)},
        {"clientCoreOperation", operationRequest(b, b.account, 1)},
        {"clientCoreOperation", operationRequest(b, b.account, 3)},
        {"bandwidthThrottleChanged", {{"profileName", a.profile()}, {"userName", b.account}}},
        {"bandwidthThrottleChanged", {{"profileName", b.profile()}, {"userName", b.account}}},
    };
    for (const auto &attempt : attempts)
        a.app.send(attempt.type, attempt.data);
    ASSERT_TRUE(
        traceShows(QStringLiteral("Refused bandwidthThrottleChanged for account \"%1\" on profile \"%2\"")
                       .arg(b.account, a.profile())));
    ASSERT_NO_FATAL_FAILURE(settle());

    const QString trace = daemonTrace();
    EXPECT_TRUE(trace.contains(QStringLiteral("Refused PingMessage for account \"%1\" on profile \"%2\"")
                                   .arg(b.account, a.profile())));
    EXPECT_TRUE(trace.contains(QStringLiteral("Refused NormalLogin for account \"%1\" on profile \"%2\"")
                                   .arg(b.account, a.profile())));
    EXPECT_TRUE(trace.contains(QStringLiteral("Refused clientCoreOperation from zptest-usera")));
    EXPECT_TRUE(backupOfB->cancelRequests().isEmpty());
    EXPECT_TRUE(backupOfB->pauseRequests().isEmpty());
    EXPECT_EQ(backupOfB->bandwidthChanges, 0);
    EXPECT_EQ(operations.size(), 1) << "no operation was started for B's account on A's profile";
    EXPECT_EQ(controller->profileAccounts().entryOf(a.profile())->account, a.account);
    EXPECT_EQ(UserDS::userDsObject()->userLoggedInProfile(a.profile()), a.account);

    // B's own requests still reach B's operation.
    b.app.send("clientCoreOperation", operationRequest(b, b.account, 1));
    b.app.send("bandwidthThrottleChanged", {{"profileName", b.profile()}, {"userName", b.account}});
    b.app.send("clientCoreOperation", operationRequest(b, b.account, 3));
    ASSERT_TRUE(pumpUntil([&] { return !backupOfB->cancelRequests().isEmpty(); }));
    EXPECT_EQ(backupOfB->pauseRequests(), QList<bool>{true});
    EXPECT_EQ(backupOfB->bandwidthChanges, 1);
}

TEST_F(AccountOwnershipTest, ProgressAndTheAccountTableReachOnlyTheOwnProfile)
{
    a.app.clear();
    a.monitor.clear();
    b.app.clear();
    b.monitor.clear();
    // Progress of an interactive, then of a scheduled run of B's backup.
    backupOfB->report();
    backupOfB->data->setOperationStartType(1);
    backupOfB->report();
    // A binding brings the new client up to date with what runs for its own profile only.
    a.app.send("PingMessage", a.names());
    ASSERT_TRUE(pumpUntil([&] { return ofType(b.monitor, "operationProgress").size() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return ofType(b.app, "operationProgress").size() == 2; }));
    ASSERT_NO_FATAL_FAILURE(settle());

    EXPECT_TRUE(ofType(a.app, "operationProgress").isEmpty()) << "none of B's progress or file names";
    EXPECT_TRUE(ofType(a.monitor, "operationProgress").isEmpty());
    EXPECT_EQ(fileNamesIn(ofType(b.app, "operationProgress")),
              (QStringList{"/private/of/the/owner.txt", "/private/of/the/owner.txt"}));
    EXPECT_EQ(backupOfB->progressResends, 0) << "A's binding resent nothing of B's";

    // Each monitor sees its own profile's account only.
    const QList<QVariantMap> tables = ofType(a.monitor, "ResetProfileUser");
    ASSERT_FALSE(tables.isEmpty());
    for (const QVariantMap &table : tables)
        EXPECT_EQ(table.value("data").toMap(), (QVariantMap{{a.profile(), a.account}}));
}

TEST_F(AccountOwnershipTest, OneAccountSignedInOnTwoProfilesKeepsTheirOperationsApart)
{
    // A may sign in with B's account only by holding sign-in details of A's own that name it.
    ASSERT_TRUE(writeSignInDetails(a, b.account));
    a.app.send("NormalLogin", {{"profileName", a.profile()}, {"quarvelUserName", b.account}});
    ASSERT_TRUE(pumpUntil([&] { return controller->profileAccounts().owns(a.profile(), b.account); }));
    a.app.send("PingMessage", {{"profileName", a.profile()}, {"quarvelUserName", b.account}});
    a.app.send("clientCoreOperation", operationRequest(a, b.account, 0));
    ASSERT_TRUE(pumpUntil([&] { return operation(1) && operation(1)->wasBegun(); }));
    a.app.send("clientCoreOperation", operationRequest(a, b.account, 3));
    ASSERT_TRUE(pumpUntil([&] { return !operation(1)->cancelRequests().isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_TRUE(backupOfB->cancelRequests().isEmpty()) << "the stop reached A's own run only";
    EXPECT_EQ(operation(1)->profileName(), a.profile());
}

TEST_F(AccountOwnershipTest, SignOutEndsTheProfilesClaimAndTheRecordSurvivesARestart)
{
    const QString record = ProfileAccounts::filePath();
    EXPECT_EQ(ownerOf(record), 0u);
    EXPECT_EQ(modeOf(record), 0600u);
    EXPECT_EQ(ProfileAccounts().entryOf(b.profile())->account, b.account) << "read again from its file";

    a.app.send("Logout", a.names());
    ASSERT_TRUE(pumpUntil([&] { return !controller->profileAccounts().entryOf(a.profile()); }));
    EXPECT_FALSE(ProfileAccounts().entryOf(a.profile()));
    a.app.send("clientCoreOperation", operationRequest(a, a.account, 0));
    ASSERT_TRUE(traceShows(QStringLiteral("Refused clientCoreOperation for account \"%1\"").arg(a.account)));
    EXPECT_EQ(operations.size(), 1);
}
