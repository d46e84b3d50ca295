#include "tests/engine/remote/ConsoleFixture.h"
#include "tests/support/TestUsers.h"
#include "engine/remote/ConsoleBackupSetText.h"
#include "engine/remote/ConsoleItemQueue.h"
#include "engine/remote/ConsoleSession.h"
#include "engine/remote/ConsoleSessionStarter.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/WebSocketChannelConnection.h"
#include "common/utility/urlEncode.h"
#include "tests/support/WebSocketChannelConnectionTestAccess.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QVariantMap>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Empties the queue, giving the types it held, oldest first.
QStringList drainedTypes(ConsoleItemQueue &queue)
{
    QStringList names;
    queue.drain([&](const ConsoleItemQueue::Item &item) {
        names.append(item.type);
        return true;
    });
    return names;
}

TEST(ConsoleItemQueueTest, DrainsOldestFirstAndKeepsTheRestWhenTheSinkFails)
{
    ConsoleItemQueue queue;
    for (const char *type : {"ArchiveCleanup", "Scheduler", "Settings", "Log"})
        queue.enqueue(QString::fromLatin1(type), QVariant());

    QStringList sent;
    EXPECT_FALSE(queue.drain([&](const ConsoleItemQueue::Item &item) {
        sent.append(item.type);
        return item.type != QLatin1String("Scheduler");
    }));
    EXPECT_EQ(sent, (QStringList{"ArchiveCleanup", "Scheduler"}));
    EXPECT_EQ(queue.size(), 2);

    sent.clear();
    EXPECT_TRUE(queue.drain([&](const ConsoleItemQueue::Item &item) { sent.append(item.type); return true; }));
    EXPECT_EQ(sent, (QStringList{"Settings", "Log"}));
    EXPECT_EQ(queue.size(), 0);
}

TEST(ConsoleItemQueueTest, OneDrainAtATimeWhileProducersAdd)
{
    ConsoleItemQueue queue;
    constexpr int kPerProducer = 500;
    std::atomic<int> inSink{0};
    std::atomic<int> overlap{0};
    std::atomic<int> delivered{0};
    const auto sink = [&](const ConsoleItemQueue::Item &) {
        if (inSink.fetch_add(1) != 0)
            overlap.fetch_add(1);
        delivered.fetch_add(1);
        inSink.fetch_sub(1);
        return true;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i) {
                queue.enqueue(QStringLiteral("Settings"), i);
                if (i % 50 == 0)
                    queue.drain(sink);
            }
        });
    for (auto &thread : threads)
        thread.join();
    queue.drain(sink);
    EXPECT_EQ(overlap.load(), 0);
    EXPECT_EQ(delivered.load(), 3 * kPerProducer);
}

TEST(ConsoleItemQueueTest, PollingChannels)
{
    struct Case {
        const char *type;
        const char *channel;
    };
    const Case cases[] = {
        {"LocalBackupSet", "joe@x.comM1alexLocalBackupSet_alex"},
        {"OnlineBackupSet", "joe@x.comM1alexDefault BackupSet_alex"},
        {"Log", "joe@x.comM1_log"},
        {"Scheduler", "joe@x.comM1alex_sch"},
        {"Settings", "joe@x.comM1alex_setting"},
        {"AccountStatus", "joe@x.comM1alex_accstatus"},
        {"ArchiveCleanup", "joe@x.comM1alex_archivecleanup"},
        {"OnlineBackupSetSizeDetails", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleItemQueue::pollingChannel(QString::fromLatin1(c.type), QStringLiteral("Joe@X.com"),
                                                   QStringLiteral("M1"), QStringLiteral("alex")),
                  QString::fromLatin1(c.channel))
            << c.type;
}

TEST(ConsoleItemQueueTest, RecentDates)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000);
    EXPECT_TRUE(ConsoleItemQueue::isWithinLast10Secs(now, now));
    EXPECT_TRUE(ConsoleItemQueue::isWithinLast10Secs(now.addSecs(-10), now));
    EXPECT_FALSE(ConsoleItemQueue::isWithinLast10Secs(now.addSecs(-11), now));
    EXPECT_FALSE(ConsoleItemQueue::isWithinLast10Secs(now.addSecs(1), now));
    EXPECT_TRUE(ConsoleItemQueue::shouldfetchLogsFrom(now, now));
    EXPECT_FALSE(ConsoleItemQueue::shouldfetchLogsFrom(now.addSecs(1), now));
}

TEST(ConsoleBackupSetTextTest, ParsesConsoleLines)
{
    struct Case {
        const char *text;
        QStringList paths;
    };
    const Case cases[] = {
        {"Macintosh HD/Users/alex/Documents\r\n", {"/Users/alex/Documents"}},
        {"/home/alex/Music/\r\n", {"/home/alex/Music"}},
        {"data/srv/data/file.txt\r\n", {"/srv/data/file.txt"}},
        {"/home/al\\\\ex/a\\ b\r\n\r\nnoslash\r\n/tmp/x", {"/home/alex/a b", "/tmp/x"}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleBackupSetText::parse(QString::fromLatin1(c.text)), c.paths) << c.text;
}

TEST(ConsoleBackupSetTextTest, FetchRepliesDecideWhetherTheSetChanges)
{
    const QString content = urlEncode::encodePerRequirement(QStringLiteral("/home/alex/Documents/\r\n"));
    struct Case {
        const char *name;
        QVariant reply;
        std::optional<QStringList> paths;
    };
    const Case cases[] = {
        {"status 4008 empties", QVariantMap{{"870a8a4e", "4008"}}, QStringList{}},
        {"status cff2ca4a empties", QVariantMap{{"870a8a4e", "cff2ca4a"}}, QStringList{}},
        {"type noop empties", QVariantList{QVariantMap{{"type", "noop"}}}, QStringList{}},
        {"other empty reply keeps", QVariantMap{{"870a8a4e", "500"}}, std::nullopt},
        {"empty array keeps", QVariantList{}, std::nullopt},
        {"not a dictionary keeps", QVariant(QStringLiteral("x")), std::nullopt},
        {"undecodable keeps", QVariantMap{{"content", "%%%"}}, std::nullopt},
        {"content key", QVariantMap{{"content", content}}, QStringList{"/home/alex/Documents"}},
        {"coded key first", QVariantMap{{"730c560e", content}, {"content", "zzz"}}, QStringList{"/home/alex/Documents"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConsoleBackupSetText::fromFetchReply(c.reply), c.paths) << c.name;
}

TEST(ConsoleBackupSetTextTest, TextMarksFoldersAndNamesSetTypes)
{
    const auto isFolder = [](const QString &path) { return path.endsWith(QLatin1String("Documents")); };
    EXPECT_EQ(ConsoleBackupSetText::text({"/home/a/Documents", "/home/a/x.txt"}, isFolder),
              QStringLiteral("/home/a/Documents/\r\n/home/a/x.txt\r\n"));
    EXPECT_EQ(ConsoleBackupSetText::setType("Default BackupSet_alex", "alex"), "OnlineBackupSet");
    EXPECT_EQ(ConsoleBackupSetText::setType("LocalBackupSet_alex", "alex"), "LocalBackupSet");
    EXPECT_EQ(ConsoleBackupSetText::setType("LocalBackupSet_bob", "alex"), "");
}

} // namespace

namespace {

// A signed-in profile's console session of the web-socket flow, started as a sign-in starts it.
class ConsoleSessionItemsTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        RemoteLoginToken::clearFetchTimes();
        signIn(QStringLiteral("127.0.0.1"));
        ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
        session = std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
        ASSERT_TRUE(session);
        ASSERT_TRUE(ConsoleStandin::waitFor([&] {
            return session->socket() && WebSocketChannelConnectionTestAccess::isConnected(*session->socket());
        }));
        // The start's own items have gone once its two log lists (the session's first items and
        // the starter's first data), each queued last, are in the store.
        ASSERT_TRUE(ConsoleStandin::waitFor([&] { return logLists().size() >= 2; }));
    }
    void TearDown() override
    {
        for (const QString &other : others)
            UserDS::userDsObject()->removeConnChannelsforProfile(other);
        session.reset();
        SignedInConsoleFixture::TearDown();
    }

    // The log lists the store was sent, oldest first, each as its entries.
    QList<QVariantList> logLists() const
    {
        QList<QVariantList> lists;
        for (const QVariantMap &entry : console->journal(QStringLiteral("store-requests.jsonl"))) {
            const QVariantMap request = entry.value(QStringLiteral("request")).toMap();
            if (request.value(QStringLiteral("table")).toString() != QLatin1String("logs"))
                continue;
            for (const QVariant &row : request.value(QStringLiteral("content")).toList())
                lists.append(QJsonDocument::fromJson(row.toMap().value(QStringLiteral("logdata")).toString().toUtf8())
                                 .toVariant()
                                 .toList());
        }
        return lists;
    }

    std::shared_ptr<ConsoleSession> session;
    QStringList others;
};

TEST_F(ConsoleSessionItemsTest, SizeDetailsAreQueuedForTheSetAskedForAndForBothWhenNoneIsNamed)
{
    // Offline the drain keeps what is queued, so the queue shows what was added.
    session->networkReachability({{QStringLiteral("Rechability"), 0}});
    const QString online = QStringLiteral("OnlineBackupSetSizeDetails");
    const QString local = QStringLiteral("LocalBackupSetSizeDetails");
    const struct {
        const char *kind;
        QStringList queued;
    } cases[] = {{"", {online, local}}, {"online", {online}}, {"local", {local}}, {"other", {}}};
    for (const auto &c : cases) {
        session->addBackupSetDetailsToPersistentQueue(QLatin1String(c.kind));
        EXPECT_EQ(drainedTypes(session->requestQueue()), c.queued) << c.kind;
    }
}

// The console reads a computer's configuration from its store: the start puts the profile's
// settings and schedules there without waiting for a page to ask. The sets' sizes wait for their
// own push: the store's echo of a push at the start could overwrite a set the start's adoption
// has just taken over.
TEST_F(ConsoleSessionItemsTest, TheStartPutsTheProfilesSettingsAndSchedulesIntoTheStoreButNotItsSets)
{
    const auto rowsOf = [&](const char *table) {
        QFile file(service.storeDir() + QStringLiteral("/console/db/") + QLatin1String(kUser) +
                   QLatin1Char('/') + QLatin1String(table) + QStringLiteral(".json"));
        int count = 0;
        if (file.open(QIODevice::ReadOnly))
            for (const QVariant &row : QJsonDocument::fromJson(file.readAll()).toVariant().toList())
                count += row.toMap().value(QStringLiteral("pname")).toString() == profile;
        return count;
    };
    // The set-up waited for the start's log lists, queued after everything else.
    EXPECT_EQ(rowsOf("settings"), 1);
    EXPECT_EQ(rowsOf("scheduler"), 1);
    EXPECT_EQ(rowsOf("backupset"), 0);
}

// The log list the store keeps for the account holds the records of every profile signed in with
// it on this computer, not only the session's own.
TEST_F(ConsoleSessionItemsTest, TheLogListInTheStoreHoldsEveryProfileOfTheAccount)
{
    std::optional<TestUser> other;
    QString why;
    if (!(other = TestUsers::first(&why)))
        GTEST_SKIP() << "needs root and an ordinary user as the second profile: " << why.toStdString();
    const QString when = QDateTime::currentDateTime().addSecs(-60).toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const QByteArray record = QStringLiteral("<logs><record>\n<datetime>%1</datetime>\n<uname>%2</uname>\n<files>1</files>\n"
                                             "<status>Completed</status>\n<duration>00:01</duration>\n<optype>1</optype>\n"
                                             "<logfile>/logs/Backup/1.log</logfile>\n</record></logs>")
                                  .arg(when, QLatin1String(kUser))
                                  .toUtf8();
    const QString records = QStringLiteral("/.local/share/Quarvel/SessionLogs/New/LOGXML");
    const QString day = QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("MM-dd-yyyy")) +
                        QStringLiteral(".xml");
    ASSERT_TRUE(QDir().mkpath(home + records));
    QFile own(home + records + day);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(record);
    own.close();
    const QString otherRecords = homes.path() + QLatin1Char('/') + other->name + records;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*other, otherRecords));
    ASSERT_TRUE(TestUsers::writeOwnedFile(*other, otherRecords + day, record));
    TestUsers::allowTraversal(homes.path());

    // The other profile is signed in with the same account.
    class SameAccount : public ConnectedChannels {
    public:
        void setStopOperation(bool) override {}
        QString userName() const override { return QLatin1String(kUser); }
    };
    UserDS::userDsObject()->addConnChannel(std::make_shared<SameAccount>(), other->name);
    others << other->name;

    const qsizetype before = logLists().size();
    session->addLogChangesToPersistentQueue();
    session->updatePersistentStorage(false);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return logLists().size() > before; }));
    const QVariantList latest = logLists().last();
    QSet<QString> profiles;
    for (const QVariant &entry : latest)
        profiles.insert(entry.toMap().value(QStringLiteral("prof")).toString());
    EXPECT_EQ(profiles, (QSet<QString>{profile, other->name}));
}

} // namespace
