#include "tests/engine/remote/ConsoleFilesFixture.h"
#include "tests/engine/remote/ConsoleFixture.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/NotificationCenter.h"
#include "engine/remote/ConsoleAlertCodes.h"
#include "engine/remote/ConsoleDashboard.h"
#include "engine/remote/ConsoleOperationStatusFile.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

std::optional<QString> lastBackupStatus(const ConsoleOperationStatusFile &file)
{
    const QVariantMap status = file.read();
    if (!status.contains(QStringLiteral("LastBackupStatus")))
        return std::nullopt;
    return status.value(QStringLiteral("LastBackupStatus")).toString();
}

TEST(ConsoleAlertCodesTest, TheFirstPhraseFoundGivesTheCode)
{
    struct Case {
        const char *text;
        int code;
    };
    const Case cases[] = {
        {"Your ACCOUNT HAS BEEN BLOCKED by the administrator.", 106},
        // Both "under maintenance" and "password mismatch": the earlier phrase wins.
        {"Password mismatch while the account is under maintenance", 105},
        {"kindly load the disk again", 108},
        {"KINDLY LOAD THE DISK AGAIN", 108},
        {"There are no files to backup", 103},
        {"The destination drive is not connected.", 109},
        {"Backup engine on this computer has stopped", 111},
        {"Show desktop notification option is not selected", 201},
        {"There are no scheduled jobs", 203},
        {"Password mismatch", 113},
        {"something nobody listed", ConsoleAlertCodes::kUnknown},
        {"", ConsoleAlertCodes::kUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleAlertCodes::codeForAlert(QString::fromUtf8(c.text)), c.code) << c.text;
}

TEST(ConsoleAlertCodesTest, TheAlertListNamesEachCodeOnceWithItsType)
{
    EXPECT_EQ(ConsoleAlertCodes::alertListText({}), QString());
    const QByteArray json = QByteArray::fromBase64(ConsoleAlertCodes::alertListText({106, 203, 106}).toLatin1());
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).toObject(), (QJsonObject{{"type", 1}, {"errcode", 106}}));
    EXPECT_EQ(list.at(1).toObject(), (QJsonObject{{"type", 2}, {"errcode", 203}}));
}

TEST(ConsoleDashboardRulesTest, TheAccountStatusDigitComesFromTheKeepAliveFileAndTheBlock)
{
    struct Case {
        bool keepAlive, blocked;
        const char *status;
    };
    for (const Case c : {Case{true, false, "1700_0"}, Case{false, false, "1700_1"}, Case{true, true, "1700_2"},
                         Case{false, true, "1700_3"}})
        EXPECT_EQ(ConsoleDashboard::accountStatus(QStringLiteral("1700"), c.keepAlive, c.blocked), QLatin1String(c.status));
}

TEST(ConsoleDashboardRulesTest, ANoticeConcernsTheSessionsAccountOrProfileUnlessItsParentIsEmpty)
{
    const QVariantMap mine{{"UserName", "ann"}, {"ProfileName", "p1"}};
    const QVariantMap sameProfile{{"UserName", "bob"}, {"ProfileName", "p1"}};
    const QVariantMap sameAccount{{"UserName", "ann"}, {"ProfileName", "p2"}};
    const QVariantMap neither{{"UserName", "bob"}, {"ProfileName", "p2"}};
    struct Case {
        QVariantMap info;
        QString parent;
        bool reachable;
        bool concerns;
    };
    const Case cases[] = {
        {mine, QString(), true, true},
        {sameProfile, QString(), true, true},
        {sameAccount, QString(), true, true},
        {neither, QString(), true, false},
        {mine, QStringLiteral("boss"), true, true},
        {mine, QStringLiteral(""), true, false}, // an empty parent name, unlike none at all
        {mine, QString(), false, false},
    };
    int row = 0;
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleDashboard::concerns(c.info, "ann", "p1", c.parent, c.reachable), c.concerns) << row++;
}

class ConsoleStatusFileTest : public ConsoleFilesFixture {
protected:
    static QVariantMap backupStatus(const QString &profile, const QString &status, const QString &alert = {})
    {
        QVariantMap data{{"Status", status}};
        if (!alert.isNull())
            data.insert("AlertString", alert);
        return {{"UserName", kAccount}, {"ProfileName", profile}, {"Type", "BackupStatus"}, {"Data", data}};
    }
    QVariantMap registerAlert(const QString &alert, bool raise) const
    {
        return {{"UserName", kAccount},
                {"ProfileName", profile},
                {"Type", "RegisterAlerts"},
                {"Data", QVariantList{QVariantMap{{"AlertString", alert}, {"AlertOperation", raise}}}}};
    }
};

TEST_F(ConsoleStatusFileTest, NoticesRecordTheBackupStatusAndTheAlertsOnceEach)
{
    ConsoleOperationStatusFile file(profile);
    EXPECT_FALSE(ConsoleDashboard::applyToStatusFile(registerAlert("There are no scheduled jobs", true), "10"));
    EXPECT_FALSE(ConsoleDashboard::applyToStatusFile(registerAlert("there are NO scheduled jobs", true), "11"));
    EXPECT_FALSE(ConsoleDashboard::applyToStatusFile(registerAlert("Password mismatch", false), "12"));
    EXPECT_EQ(file.alertCodes(), QList<int>{203});

    struct Step {
        QString status;
        QString alert;
        QList<int> codes;
    };
    const Step steps[] = {
        {"1_0", "Your account has been blocked", {203, 106}},
        {"1_0", "The destination drive is not connected", {203, 109}}, // replaces the backup alert
        {"1_0", QString(), {203, 109}},                              // no alert text: left as it was
        {"0_0", QString(), {203}},
        {"1_1", "Kindly load the disk again", {203, 108}},
        {"2_1", QString(), {203}},
    };
    for (const Step &step : steps) {
        EXPECT_TRUE(ConsoleDashboard::applyToStatusFile(backupStatus(profile, step.status, step.alert), "1700"));
        EXPECT_EQ(file.alertCodes(), step.codes) << step.status.toStdString() << " " << step.alert.toStdString();
    }
    EXPECT_EQ(lastBackupStatus(file), QStringLiteral("1700_2_1"));
    EXPECT_FALSE(ConsoleDashboard::applyToStatusFile(registerAlert("There are no scheduled jobs", false), "13"));
    EXPECT_TRUE(file.alertCodes().isEmpty());

    // The user's own file, never one others may write.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file.path()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(ConsoleStatusFileTest, AFinalStatusTheStoreDidNotTakeWaitsForARetryAndOneUnderWayDoesNot)
{
    // A session without a server-time token reaches no store.
    const auto session = ConsoleSession::create();
    session->setParams({{"userName", kAccount}, {"profileName", profile}});
    const QString retry = ConsoleDashboard::retryFilePath(kAccount);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(retry).absolutePath()));

    EXPECT_FALSE(session->dashboard().update("1700_3_0", ConsoleDashboard::kInProgress, false));
    EXPECT_FALSE(QFile::exists(retry));
    EXPECT_FALSE(session->dashboard().update("1700_1_0", ConsoleDashboard::kNotice, false));
    EXPECT_FALSE(QFile::exists(retry));
    EXPECT_FALSE(session->dashboard().update("1700_5_0", 0, false));
    QFile file(retry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1700_5_0"));
}

class ConsoleDashboardTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        RemoteLoginToken::clearFetchTimes();
    }
    // What the stand-in console shows of this computer: its latest dashboard record.
    QVariantMap dashboard() const
    {
        QFile file(service.storeDir() + QStringLiteral("/console/dashboard.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString key = QLatin1String(kUser) + QLatin1Char('/') + profile + QLatin1Char('/') +
                            ZPUtility::machineIDForRemoteMange();
        return QJsonDocument::fromJson(file.readAll()).object().value(key).toObject().toVariantMap();
    }
};

TEST_F(ConsoleDashboardTest, AFailedBackupRaisesItsAlertOnTheDashboardAndAWaitingStatusIsSentOnStart)
{
    // A final status that could not be delivered earlier waits in the account's retry file.
    const QString retry = ConsoleDashboard::retryFilePath(QLatin1String(kUser));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(retry).absolutePath()));
    {
        QFile file(retry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1699999999_1_0");
    }
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto session = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    ASSERT_TRUE(session);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
    ASSERT_TRUE(ConsoleStandin::waitFor(
        [&] { return dashboard().value("lbs").toString() == QLatin1String("1699999999_1_0"); }));
    EXPECT_EQ(dashboard().value("alert").toString(), QStringLiteral(" "));
    EXPECT_FALSE(dashboard().contains("la"));

    // The backup's end as the operation logs announce it.
    NotificationCenter::defaultCenter().postNotification(
        "logOperationStatus", nullptr,
        {{"UserName", QLatin1String(kUser)},
         {"ProfileName", profile},
         {"Type", "BackupStatus"},
         {"Data", QVariantMap{{"Status", "1_0"}, {"AlertString", "The destination drive is not connected."}}}});
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return dashboard().value("alerts").toList() == QVariantList{109}; }));
    const QVariantMap record = dashboard();
    EXPECT_EQ(record.value("lbs").toString(), QString()); // a notice carries no status of its own
    EXPECT_EQ(record.value("cname").toString(), ZPUtility::modifyZephaneUserName(QLatin1String(kUser)));
    EXPECT_EQ(record.value("ver").toString(), QStringLiteral("vorn006"));
    EXPECT_GT(record.value("la").toString().toLongLong(), 0);
    // No keep-alive file: remote management reads as switched off.
    EXPECT_TRUE(record.value("at").toString().endsWith(QLatin1String("_1")));
    EXPECT_TRUE(lastBackupStatus(ConsoleOperationStatusFile(profile))->endsWith(QLatin1String("_1_0")));
}

} // namespace
