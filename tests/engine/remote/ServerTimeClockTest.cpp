#include "tests/engine/remote/ConsoleFixture.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/remote/ServerTimeClock.h"
#include "common/utility/urlEncode.h"
#include "tests/engine/remote/ServerTimeClockTestAccess.h"

#include <QDateTime>

namespace {

const QString kTokenScript = QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp");

class ServerTimeClockTest : public ConsoleFixture {
protected:
    ServerTimeClock::Identity identity(const QString &password = QLatin1String(kPassword)) const
    {
        return {QLatin1String(kUser), QStringLiteral("prof"), encryptedString(password), QStringLiteral("MID")};
    }
};

TEST_F(ServerTimeClockTest, TicksAdvanceTheTokenTenSecondsEach)
{
    ServerTimeClock clock(identity(), true);
    clock.setTickInterval(std::chrono::hours(1)); // only the explicit ticks below
    const qint64 start = 1700000000;
    clock.start(urlEncode::encryptServerTime(start));
    EXPECT_EQ(clock.getServerTime(), urlEncode::encryptServerTime(start));
    for (int i = 0; i < 3; ++i)
        clock.tick();
    EXPECT_EQ(urlEncode::decrtyptServerTime(clock.getServerTime()), QString::number(start + 30));
    clock.invalidateTimer();
    EXPECT_FALSE(ServerTimeClockTestAccess::isRunning(clock));
}

TEST_F(ServerTimeClockTest, TheClockThreadTicksOnItsOwn)
{
    ServerTimeClock clock(identity(), true);
    clock.setTickInterval(std::chrono::milliseconds(20));
    clock.start(urlEncode::encryptServerTime(1700000000));
    EXPECT_TRUE(ConsoleStandin::waitFor(
        [&] { return urlEncode::decrtyptServerTime(clock.getServerTime()).toLongLong() >= 1700000020; }));
}

TEST_F(ServerTimeClockTest, RenewalTakesTheServiceTokenAtOnceAndIsLimitedInTheWebSocketFlow)
{
    ServerTimeClock clock(identity(), true);
    clock.setTickInterval(std::chrono::hours(1));
    clock.start(urlEncode::encryptServerTime(1600000000));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(clock.resetServerTime());
    const qint64 renewed = urlEncode::decrtyptServerTime(clock.getServerTime()).toLongLong();
    EXPECT_GE(renewed, before);
    EXPECT_LE(renewed, QDateTime::currentSecsSinceEpoch());
    // A second request within 120 s is not sent.
    EXPECT_FALSE(clock.resetServerTime());
    EXPECT_EQ(journalCount(kTokenScript), 1);
    // The ticks go on from the new base.
    clock.tick();
    EXPECT_EQ(urlEncode::decrtyptServerTime(clock.getServerTime()).toLongLong(), renewed + 10);
}

TEST_F(ServerTimeClockTest, ThePollingFlowRenewsEveryTimeAndAFailedRenewalKeepsTheOldBase)
{
    ServerTimeClock clock(identity(), false);
    clock.setTickInterval(std::chrono::hours(1));
    clock.start(urlEncode::encryptServerTime(1600000000));
    EXPECT_TRUE(clock.resetServerTime());
    EXPECT_TRUE(clock.resetServerTime());
    EXPECT_EQ(journalCount(kTokenScript), 2);

    ServerTimeClock refused(identity(QStringLiteral("wrong")), false);
    refused.setTickInterval(std::chrono::hours(1));
    refused.setFailurePause(std::chrono::milliseconds(0));
    refused.start(urlEncode::encryptServerTime(1600000000));
    EXPECT_FALSE(refused.resetServerTime());
    EXPECT_EQ(urlEncode::decrtyptServerTime(refused.getServerTime()), QStringLiteral("1600000000"));
    // The form carried the password only in the body, as the script asks.
    const QVariantMap last = service.journal().last();
    EXPECT_TRUE(last.value(QStringLiteral("body")).toByteArray().contains("pwd=wrong"));
}

} // namespace
