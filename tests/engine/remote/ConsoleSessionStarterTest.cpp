#include "ConsoleFixture.h"
#include "categories/ZephaneExtension.h"
#include "foundation/UserDS.h"
#include "platform/PropertyList.h"
#include "remote/ConsoleSession.h"
#include "remote/ConsoleSessionStarter.h"
#include "remote/RemoteLoginToken.h"
#include "remote/WebSocketChannelConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

class ConsoleSessionStarterTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        ConsoleSessionStarter::setReplacePause(std::chrono::milliseconds(10));
        RemoteLoginToken::setRetryPause(std::chrono::milliseconds(10));
        RemoteLoginToken::clearFetchTimes();
    }
    void TearDown() override
    {
        ConsoleSessionStarter::setReplacePause(std::chrono::seconds(10));
        RemoteLoginToken::setRetryPause(std::chrono::seconds(120));
        SignedInConsoleFixture::TearDown();
    }

    std::shared_ptr<ConsoleSession> current() const
    {
        return std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    }

};

TEST_F(ConsoleSessionStarterTest, ASignInStartsAConnectedSessionAndASecondOneKeepsIt)
{
    signIn(QStringLiteral("127.0.0.1"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    const auto first = current();
    ASSERT_TRUE(first);
    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return first->socket() && first->socket()->isConnected(); }));
    EXPECT_FALSE(first->serverTime().isEmpty());

    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_EQ(current(), first);

    // The server moved: the old session stops and a new one takes the profile.
    RemoteLoginToken::clearFetchTimes();
    signIn(QStringLiteral("localhost"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    ASSERT_TRUE(current());
    EXPECT_NE(current(), first);
    EXPECT_TRUE(first->stopOperation());
}

TEST_F(ConsoleSessionStarterTest, NoSessionWithoutAStorageServiceAccountOrAServerAndASilentOneWithoutAToken)
{
    signIn(QStringLiteral("127.0.0.1"), false);
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    signIn(QString());
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    // A password the service refuses gives no token: the session is made but never talks.
    signIn(QStringLiteral("127.0.0.1"), true, {{QStringLiteral("Password"), encryptedString(QStringLiteral("wrong"))}});
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    ASSERT_TRUE(current());
    EXPECT_TRUE(current()->serverTime().isEmpty());
    EXPECT_FALSE(current()->isRemoteAccessStarted());
    EXPECT_EQ(current()->socket(), nullptr);
}

} // namespace
