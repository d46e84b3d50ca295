#include "remote/ConsoleBackupSetText.h"
#include "remote/ConsoleItemQueue.h"
#include "utility/urlEncode.h"

#include <QVariantMap>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

QStringList types(const QList<ConsoleItemQueue::Item> &items)
{
    QStringList names;
    for (const auto &item : items)
        names.append(item.type);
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
    EXPECT_EQ(types(queue.pending()), (QStringList{"Settings", "Log"}));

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
    EXPECT_TRUE(ConsoleItemQueue::shouldFetchLogs(now, now));
    EXPECT_FALSE(ConsoleItemQueue::shouldFetchLogs(now.addSecs(1), now));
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
