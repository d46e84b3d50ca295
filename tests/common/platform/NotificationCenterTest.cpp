#include "tests/support/TestBundle.h"

#include "common/platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(NotificationCenter, ObserversMatchByNameAndSender)
{
    NotificationCenter center;
    int x = 0, y = 0;
    QStringList calls;
    const auto record = [&calls](const char *who) {
        return [&calls, who](const Notification &n) {
            calls.append(QStringLiteral("%1:%2").arg(QLatin1String(who), n.name));
        };
    };
    center.addObserver("A", nullptr, record("A-any"));
    center.addObserver("A", &x, record("A-x"));
    center.addObserver(QString(), &y, record("all-y"));
    center.addObserver(QString(), nullptr, record("all-any"));

    struct Case {
        QString name;
        const void *object;
        QStringList expected;
    };
    const Case cases[] = {
        {"A", &x, {"A-any:A", "A-x:A", "all-any:A"}},
        {"A", &y, {"A-any:A", "all-y:A", "all-any:A"}},
        {"A", nullptr, {"A-any:A", "all-any:A"}},
        {"B", &y, {"all-y:B", "all-any:B"}},
        {"B", &x, {"all-any:B"}},
    };
    for (const Case &c : cases) {
        calls.clear();
        center.postNotification(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name.toStdString();
    }
}

TEST(NotificationCenter, DeliversTheNotificationOnThePostingThread)
{
    NotificationCenter center;
    int sender = 0;
    Notification seen;
    std::thread::id thread;
    center.addObserver("Changed", nullptr, [&](const Notification &n) {
        seen = n;
        thread = std::this_thread::get_id();
    });
    std::thread poster([&] { center.postNotification("Changed", &sender, {{"count", 3}}); });
    const std::thread::id posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(thread, posterId);
    EXPECT_EQ(seen.name, "Changed");
    EXPECT_EQ(seen.object, &sender);
    EXPECT_EQ(seen.userInfo, QVariantMap({{"count", 3}}));
}

TEST(NotificationCenter, ObserversChangeTheCentreFromInsideTheirCall)
{
    NotificationCenter center;
    int selfCalls = 0, laterCalls = 0, addedCalls = 0;
    NotificationCenter::Token self = 0, later = 0;
    self = center.addObserver("N", nullptr, [&](const Notification &) {
        ++selfCalls;
        center.removeObserver(self);
        center.removeObserver(later); // removed before its turn in this very post
        center.addObserver("N", nullptr, [&](const Notification &) { ++addedCalls; });
    });
    later = center.addObserver("N", nullptr, [&](const Notification &) { ++laterCalls; });

    center.postNotification("N");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 0);
    EXPECT_EQ(addedCalls, 0) << "an observer added during a post waits for the next one";
    center.postNotification("N");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, RemovedObserversAreNotCalledAndBadTokensAreHarmless)
{
    NotificationCenter center;
    int calls = 0;
    const auto token = center.addObserver("N", nullptr, [&](const Notification &) { ++calls; });
    EXPECT_NE(token, 0u);
    EXPECT_EQ(center.addObserver("N", nullptr, {}), 0u);
    center.removeObserver(0);
    center.removeObserver(token + 100);
    center.postNotification("N");
    center.removeObserver(token);
    center.removeObserver(token);
    center.postNotification("N");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, AThrowingObserverDoesNotStopTheOthers)
{
    NotificationCenter center;
    int calls = 0;
    center.addObserver("N", nullptr,
                       [](const Notification &) { throw std::runtime_error("observer failed"); });
    center.addObserver("N", nullptr, [&](const Notification &) { ++calls; });
    center.postNotification("N");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo)
{
    NotificationCenter center;
    std::atomic<int> steady{0};
    center.addObserver("Tick", nullptr, [&](const Notification &) { ++steady; });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) {
            const auto t = center.addObserver("Tick", nullptr, [](const Notification &) {});
            center.removeObserver(t);
        }
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            for (int n = 0; n < 2000; ++n)
                center.postNotification("Tick");
        });
    for (auto &t : posters)
        t.join();
    stop = true;
    churn.join();
    EXPECT_EQ(steady, 8000);
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    const auto token =
        NotificationCenter::defaultCenter().addObserver("N", nullptr, [&](const Notification &) { ++calls; });
    NotificationCenter::defaultCenter().postNotification("N");
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(calls, 1);
}
