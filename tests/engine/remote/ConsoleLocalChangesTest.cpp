#include "tests/engine/remote/ConsoleFixture.h"
#include "common/account/ZPUtility.h"
#include "engine/foundation/UserDS.h"
#include "engine/remote/ConsoleLocalChanges.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/PropagationChannel.h"
#include "engine/remote/PropagationChannels.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "engine/shell/ClientBindingHooks.h"
#include "engine/shell/RemoteChannelsShellWiring.h"
#include "tests/engine/remote/ConsoleLocalChangesTestAccess.h"
#include "tests/support/PropagationChannelsTestAccess.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

TEST(ConsoleLocalChangesRulesTest, EachChangeNamesItsPollingChannelAndItsWebSocketPush)
{
    struct Case {
        const char *type, *channel, *push;
    };
    const Case cases[] = {
        {"OnlineBackupSet", "Backupset", "defaultbackupset"},
        {"LocalBackupSet", "Backupset", "localbackupset"},
        {"Settings", "Settings", "settings"},
        {"Scheduler", "Scheduler", "scheduler"},
        {"archivecleanup", "archivecleanup", "archivecleanup"},
        {"EnableDisable", "", ""},
        {"LogChanged", "", ""},
        {"Other", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConsoleLocalChanges::channelName(QLatin1String(c.type)), QLatin1String(c.channel)) << c.type;
        EXPECT_EQ(ConsoleLocalChanges::webSocketChannel(QLatin1String(c.type)), QLatin1String(c.push)) << c.type;
    }
    EXPECT_EQ(ConsoleLocalChanges::accountStatusItem("1", "1", true), "<item disable=\"1\" block=\"1\" hiddenFlag=\"1\"/>");
    EXPECT_EQ(ConsoleLocalChanges::accountStatusItem("0", "0", false), "<item disable=\"0\" block=\"0\"/>");
}

TEST(ConsoleLocalChangesRulesTest, TheLogListHasOneEscapedItemLinePerRecord)
{
    QTemporaryDir dir;
    QFile file(dir.path() + QStringLiteral("/12-01-2026.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<records>\n<record>\n<datetime>12-01-2026 10:00:00</datetime>\n<uname>ann</uname>\n<files>4</files>\n"
               "<status>Completed &amp; checked</status>\n<duration>00:01</duration>\n<optype>1</optype>\n"
               "<logfile>/logs/Backup/b1.log</logfile>\n</record>\n"
               "<record>\n<datetime>12-01-2026 11:00:00</datetime>\n<uname>ann</uname>\n<files>0</files>\n"
               "<status>Failed</status>\n<duration>00:02</duration>\n<optype>3</optype>\n"
               "<logfile>/logs/Restore/r1.log</logfile>\n</record>\n</records>\n");
    file.close();
    const QStringList lines = ConsoleLocalChanges::logItems(dir.path()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("datetime=\"12-01-2026 10:00:00\" duration=\"00:01\" "
                                                 "status=\"Completed &amp; checked\" files=\"4\" type=\"1\" filename=\"b1.log\"/>")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("type=\"3\" filename=\"r1.log\"/>"))) << lines[1].toStdString();
    EXPECT_EQ(ConsoleLocalChanges::logItems(dir.path() + QStringLiteral("/none")), QString());
}

class ConsoleLocalChangesTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        RemoteLoginToken::clearFetchTimes();
        ConsoleLocalChangesTestAccess::setDisableWait(std::chrono::milliseconds(200));
        signIn(QStringLiteral("127.0.0.1"));
        ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
        session = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
        ASSERT_TRUE(session);
        ASSERT_TRUE(ConsoleStandin::waitFor([&] {
            return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
        }));
    }
    void TearDown() override
    {
        ConsoleLocalChangesTestAccess::setDisableWait(std::chrono::seconds(10));
        session.reset();
        SignedInConsoleFixture::TearDown();
    }
    int pushes(const QString &channel) const
    {
        int count = 0;
        for (const QVariantMap &entry : console->journal(QStringLiteral("pushed.jsonl")))
            count += entry.value(QStringLiteral("message")).toMap().value(QStringLiteral("channeltype")).toString() == channel;
        return count;
    }
    QList<QVariantMap> rows(const QString &table) const
    {
        QFile file(service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser) + QLatin1Char('/') + table +
                   QStringLiteral(".json"));
        QList<QVariantMap> list;
        if (file.open(QIODevice::ReadOnly))
            for (const QVariant &row : QJsonDocument::fromJson(file.readAll()).toVariant().toList())
                list.append(row.toMap());
        return list;
    }
    // The last registration record (dashboard updates land in the same table without "dk").
    QVariantMap lastRegistration() const
    {
        QVariantMap last;
        for (const QVariantMap &row : rows(QStringLiteral("userinformation")))
            if (row.contains(QStringLiteral("dk")))
                last = row;
        return last;
    }
    QVariantMap request(const QString &type, const QVariantMap &more = {}) const
    {
        QVariantMap r{{"ChannelType", type}, {"UserName", QLatin1String(kUser)}, {"Profile", profile}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            r.insert(it.key(), it.value());
        return r;
    }
    std::shared_ptr<ConsoleSession> session;
};

TEST_F(ConsoleLocalChangesTest, AChangedScheduleReachesThePagesAndTheStoreAndAnotherAccountsChangeNothing)
{
    ConsoleLocalChanges::invokeConnectedChannels(session, request("Scheduler", {{"BackupType", "local"}}));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return pushes("scheduler") == 1; }));
    // The account has no schedules: the change of the local kind gives the store the local set's item.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        for (const QVariantMap &row : rows("scheduler"))
            if (row.value("bksetname").toString() == QStringLiteral("LocalBackupSet_") + profile &&
                row.value("recno").toString() == QLatin1String("2"))
                return true;
        return false;
    }));

    // A request naming another account than the session's is dropped.
    const int stored = rows("scheduler").size();
    ConsoleLocalChanges::invokeConnectedChannels(session, QVariantMap{{"ChannelType", "Scheduler"},
                                                                      {"UserName", "someoneelse"},
                                                                      {"Profile", profile}});
    ConsoleLocalChanges::invokeConnectedChannels(nullptr, request("Scheduler"));
    EXPECT_EQ(rows("scheduler").size(), stored);
    EXPECT_EQ(pushes("scheduler"), 1);
}

TEST_F(ConsoleLocalChangesTest, SwitchingOffWaitsThenDisablesAndSwitchingOnRegistersEnabledAndUnblocked)
{
    const QString keepAlive = home + QStringLiteral("/.local/share/Quarvel/KeepAlive");
    // No keep-alive file: switched off after the wait; the session's record says disabled.
    ConsoleLocalChanges::invokeConnectedChannels(session, request("EnableDisable"));
    EXPECT_FALSE(session->disableState()); // not before the wait
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->disableState(); }));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->socket() == nullptr; }));
    EXPECT_EQ(lastRegistration().value("dk").toString(), QStringLiteral("1"));

    // The file again (the monitor's switch on), after a sign-in: registered on, not blocked.
    QFile file(keepAlive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    UserDS::userDsObject()->blockForProfile(profile, true, QLatin1String(kUser));
    ConsoleLocalChanges::invokeConnectedChannels(session, request("EnableDisable", {{"block", false}}));
    EXPECT_FALSE(UserDS::userDsObject()->profileBlockStatus().contains(profile));
    const QVariantMap last = lastRegistration();
    EXPECT_EQ(last.value("dk").toString(), QStringLiteral("0"));
    EXPECT_EQ(last.value("blc").toString(), QStringLiteral("0"));
    // "block" without "OnLogin" for the session's own account does not switch the session itself.
    EXPECT_TRUE(session->disableState());
    ConsoleLocalChanges::invokeConnectedChannels(session, request("EnableDisable"));
    EXPECT_FALSE(session->disableState());
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
    }));
}

// With the engine's remote-channel wiring in place, a switch-off also ends the account's
// propagation channel once the wait has passed; another account's channel runs on.
TEST_F(ConsoleLocalChangesTest, SwitchingOffEndsTheAccountsPropagationChannel)
{
    ClientBindingHooks hooks;
    installRemoteChannelHooks(hooks);
    PropagationChannels &channels = PropagationChannels::instance();
    PropagationChannelsTestAccess::setPoster(
        [](const QString &, const QString &, URLError *) { return std::optional<QJsonValue>(); });
    const auto running = [&](const QString &account) {
        int count = 0;
        for (const auto &channel : channels.channels())
            count += channel->channelName().startsWith(account) ? 1 : 0;
        return count;
    };
    for (const QString &account : {QString::fromLatin1(kUser), QStringLiteral("otheruser")})
        channels.startPropagationChannel(account, profile, QStringLiteral("127.0.0.1"),
                                         QStringLiteral("MID1"), QStringLiteral("Desk"), QStringLiteral("B7"),
                                         QStringLiteral("1700000000"), QString());
    ASSERT_EQ(running(QLatin1String(kUser)), 1);

    ConsoleLocalChanges::invokeConnectedChannels(session, request("EnableDisable"));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return session->disableState(); }));
    EXPECT_TRUE(ConsoleStandin::waitFor([&] { return running(QLatin1String(kUser)) == 0; }));
    EXPECT_EQ(running(QStringLiteral("otheruser")), 1);

    PropagationChannelsTestAccess::stopAll();
    PropagationChannelsTestAccess::setPoster(nullptr);
    ConsoleLocalChanges::installPropagationStop(nullptr);
}

TEST_F(ConsoleLocalChangesTest, ChangedSettingsReachThePagesAndEverySessionOfTheAccountReportsActivity)
{
    // The settings gave the computer a new name on the account.
    const QString names = home + QStringLiteral("/.local/share/Quarvel/MultiplePCState.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(names).absolutePath()));
    ASSERT_TRUE(PropertyList::write(
        names, QVariantMap{{QLatin1String(kUser), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("desk-renamed")}}}}));
    ConsoleLocalChanges::invokeConnectedChannels(session, request("Settings"));
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return pushes("settings") == 1; }));
    // The account's sessions register under the new name and tell the dashboard of the activity.
    ASSERT_TRUE(ConsoleStandin::waitFor([&] {
        bool renamed = false, activity = false;
        for (const QVariantMap &row : rows(QStringLiteral("userinformation"))) {
            renamed = renamed || row.value(QStringLiteral("nname")).toString() == QLatin1String("desk-renamed");
            activity = activity || (row.contains(QStringLiteral("at")) && !row.value(QStringLiteral("la")).toString().isEmpty());
        }
        return renamed && activity;
    }));
}

} // namespace

namespace {

// What this process has read so far, from files and sockets alike.
qint64 bytesReadByThisProcess()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

QByteArray dayRecords(const QDateTime &when, const QString &account, const QString &tag, int count,
                      int padding = 0)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<records>\n";
    const QByteArray pad(padding, 'p');
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("<record><datetime>%1</datetime><uname>%2</uname><optype>1</optype>"
                               "<logfile>/logs/Backup/%3-%4.log</logfile><content>")
                    .arg(when.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), account, tag)
                    .arg(i)
                    .toUtf8() +
                pad + "</content></record>\n";
    return text + "</records>\n";
}

} // namespace

// The console's log list sends the 500 newest of the account's records: the day files of the
// user's record folder are read newest day first and no further than those 500. Files that are
// no day file by their name are not read, nor older days once the list is full: ten earlier days
// of a megabyte each cost nothing.
TEST_F(ConsoleLocalChangesTest, TheLogListReadsTheNewestDaysAndNoFurtherThanItSends)
{
    const QString folder = home + QStringLiteral("/.local/share/Quarvel/SessionLogs/New/LOGXML");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime now = QDateTime::currentDateTime();
    const QString account = QLatin1String(kUser);
    const auto dayFile = [&](int daysBack) {
        return folder + QLatin1Char('/') +
               now.date().addDays(-daysBack).toString(QStringLiteral("MM-dd-yyyy")) + QStringLiteral(".xml");
    };
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    const QDateTime recent = now.addSecs(-60);
    write(dayFile(0), dayRecords(recent, account, QStringLiteral("today"), 300));
    write(dayFile(1), dayRecords(recent.addDays(-1), account, QStringLiteral("yesterday"), 300));
    for (int back = 2; back < 12; ++back)
        write(dayFile(back),
              dayRecords(recent.addDays(-back), account, QStringLiteral("earlier"), 250, 4000));
    write(folder + QStringLiteral("/notes.xml"), dayRecords(recent, account, QStringLiteral("notes"), 10));

    const qint64 before = bytesReadByThisProcess();
    const QVariantList entries = ask(profile, QStringLiteral("getlog"), {}, QStringLiteral("log"))
                                     .value(QStringLiteral("content"))
                                     .toList();
    const qint64 read = bytesReadByThisProcess() - before;
    ASSERT_EQ(entries.size(), 500);
    QStringList names;
    for (const QVariant &entry : entries)
        names << entry.toMap().value(QStringLiteral("filename")).toString();
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(names.at(i), QStringLiteral("today-%1.log").arg(i));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(names.at(300 + i), QStringLiteral("yesterday-%1.log").arg(i));
    EXPECT_GE(before, 0);
    EXPECT_LT(read, 2 * 1024 * 1024) << "the earlier days were read too";
}
