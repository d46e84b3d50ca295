#include "tests/engine/runner/RunnerTestSupport.h"

#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <gtest/gtest.h>

namespace {
struct Case {
    const char *text;
    qint64 code;
    const char *reason;
};

QuarvelOperationErrorDataModel critical(const QString &text)
{
    QuarvelOperationErrorDataModel record;
    record.erroCodeAndDescriptionForCriticalError(text);
    return record;
}
} // namespace

TEST(ErrorCatalogue, CriticalTextsInTheirOrder)
{
    RunnerBundle world;
    const Case cases[] = {
        {"qvorn: Account has been CANCELLED by admin", 1001, "Reason: Account has been cancelled."},
        {"notice: your account has been Expired", 1001, "Reason: Account has been expired."},
        // Two phrases: the earlier rule wins.
        {"account has been cancelled; password mismatch", 1001, "Reason: Account has been cancelled."},
        {"qvorn: Invalid device id", 1007, "Reason: Failed to get the device information."},
        {"qvorn: password mismatch", 1005, "Reason: Password mismatch."},
        {"encryption verification failed", 1008, "Reason: Encryption verification failed."},
        {"Unable to proceed as device is deleted/removed", 1014, "Reason: Device deleted from account."},
        {"skipped-over limit", 1009, "Reason: Quota exceeded. For further backups, upgrade your account."},
        {"account is under maintenance", 1004, "Reason: Account is under maintenance."},
        {"account has been blocked", 1006, "Reason: Account has been blocked."},
        {"rsync: write failed: No space left on device (28)", 1010,
         "Reason: Not enough free space on device."},
        {"user information not found", 1013, "Reason: User information not found."},
        {"unauthorized user", 1011, "Reason: Unexpected error."},
        {"protocol version mismatch", 1003, "Reason: Protocol version mismatch."},
    };
    for (const Case &c : cases) {
        const QuarvelOperationErrorDataModel record = critical(QString::fromLatin1(c.text));
        EXPECT_EQ(record.errorCode(), c.code) << c.text;
        EXPECT_EQ(record.errorDescription(), QString::fromLatin1(c.reason)) << c.text;
        EXPECT_EQ(record.FailureType(), 0) << c.text;
    }
    const QuarvelOperationErrorDataModel none = critical(QString());
    EXPECT_EQ(none.errorCode(), 0);
    EXPECT_EQ(none.errorDescription(), "");
    EXPECT_EQ(critical(QStringLiteral("some other text")).errorCode(), 0);
}

TEST(ErrorCatalogue, ThinClientsAreAskedToSignInAgain)
{
    RunnerBundle world;
    ASSERT_TRUE(PropertyList::write(world.bundle.pathForKey(QStringLiteral("ThinClientFilePath")),
                                    QVariantMap{{QStringLiteral("IsThinClient"), true}}));
    EXPECT_EQ(critical(QStringLiteral("Invalid device id")).errorDescription(),
              "Reason: Failed to get the device information. Please re-login.");
    EXPECT_EQ(critical(QStringLiteral("Unable to proceed as device is deleted/removed")).errorDescription(),
              "Reason: Device is deleted/removed. Please re-login.");
}

TEST(ErrorCatalogue, KnownNetworkLoginSyncAndSearchRules)
{
    RunnerBundle world;
    struct Known {
        const char *text;
        qint64 code;
        qint32 type;
        const char *reason;
    };
    const Known known[] = {
        {"x Path not Found y", 3002, 0, "Reason: Path not Found"},
        {"open: No such file or directory (2)", 3001, 0, "Reason : File / Folder does not exist"},
        {"File name too long", 7, 0, "Reason: File path too long"},
        {"Device or resource busy", 7, 0, "Reason: Read error, file possibly open for access"},
        {"failed verification -- update retained (will try again)", 1012, 4, "Reason: update retained"},
        {"failed verification -- update discarded", 7, 0, "Reason: update retained"},
        {"Permission denied (13)", 7, 0, "Reason: permission denied"},
        {"operation not permitted", 7, 0, "Reason: Missing permission"},
    };
    for (const Known &k : known) {
        QuarvelOperationErrorDataModel record;
        record.setErrorCode(7); // a rule without a code keeps the one the record had
        record.errorDescriptionForKnownErrors(QString::fromLatin1(k.text));
        EXPECT_EQ(record.errorCode(), k.code) << k.text;
        EXPECT_EQ(record.FailureType(), k.type) << k.text;
        EXPECT_EQ(record.errorDescription(), QString::fromLatin1(k.reason)) << k.text;
    }

    QuarvelOperationErrorDataModel network;
    network.errorDescriptionForNetworkErros(QStringLiteral("qvorn: getaddrinfo: host 443: Network is down"));
    EXPECT_EQ(network.errorDescription(), "Reason: nodename nor servname provided, or not known");
    EXPECT_EQ(network.errorCode(), 0);

    QuarvelOperationErrorDataModel login;
    login.errorDescriptionAndCodeForLoginErrors(QStringLiteral("username or password not found / mismatch"));
    EXPECT_EQ(login.errorCode(), 2002);

    QuarvelOperationErrorDataModel sync;
    sync.errorDescriptionForSyncCheckErrors(QStringLiteral("qvorn: getaddrinfo: x"));
    EXPECT_EQ(sync.FailureType(), 2);
    EXPECT_EQ(sync.errorDescription(), "Reason: nodename nor servname provided, or not known");
    QuarvelOperationErrorDataModel syncCritical;
    syncCritical.errorDescriptionForSyncCheckErrors(QStringLiteral("account has been blocked"));
    EXPECT_EQ(syncCritical.FailureType(), 1);
    EXPECT_EQ(syncCritical.errorCode(), 1006);

    QuarvelOperationErrorDataModel search;
    search.errorDescriptionForSearchFailureErrors(QStringLiteral("CONNECTION TIMED OUT"));
    EXPECT_EQ(search.errorDescription(), "Reason: Network is unreachable");
    EXPECT_EQ(search.FailureType(), 0);

    EXPECT_TRUE(QuarvelOperationErrorDataModel::updateVerificationFailed(
                    QStringLiteral("failed verification -- update"))
                    .isNull());
}
