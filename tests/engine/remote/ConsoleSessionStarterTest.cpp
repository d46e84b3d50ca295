#include "ConsoleFixture.h"
#include "categories/ZephaneExtension.h"
#include "foundation/UserDS.h"
#include "platform/PropertyList.h"
#include "remote/ConsoleSession.h"
#include "remote/ConsoleSessionStarter.h"
#include "remote/WebSocketChannelConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace {

class ConsoleSessionStarterTest : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        ConsoleFixture::SetUp();
        const QString home = homes.path() + QLatin1Char('/') + profile;
        signInFile = home + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(signInFile).absolutePath()));
        // The account's sign-in details ask for the web-socket flow.
        // The sign-in details' path is filled with the profile's home folder.
        const QString details = QDir::cleanPath(homes.path() + QStringLiteral("/details/") + home + QStringLiteral("/LoginDetails.plist"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(details).absolutePath()));
        ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("remote_manage_websock_server"), QStringLiteral("yes")}}));
    }
    void TearDown() override
    {
        if (const auto session = UserDS::userDsObject()->connChannelForProfile(profile))
            session->setStopOperation(true);
        UserDS::userDsObject()->removeConnChannelsforProfile(profile);
    }

    QVariantMap extraOverrides() const override
    {
        return {{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                {QStringLiteral("LoginDetailsFilePath"), homes.path() + QStringLiteral("/details/%@/LoginDetails.plist")}};
    }

    void signIn(const QString &server, bool storageService = true)
    {
        ASSERT_TRUE(PropertyList::write(signInFile, QVariantMap{{QStringLiteral("Username"), QLatin1String(kUser)},
                                                                {QStringLiteral("Password"), encryptedString(QLatin1String(kPassword))},
                                                                {QStringLiteral("isVorn"), storageService},
                                                                {QStringLiteral("remote_manage_server_https"), server}}));
    }

    std::shared_ptr<ConsoleSession> current() const
    {
        return std::dynamic_pointer_cast<ConsoleSession>(UserDS::userDsObject()->connChannelForProfile(profile));
    }

    QTemporaryDir homes;
    QString profile;
    QString signInFile;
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
    signIn(QStringLiteral("localhost"));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    ASSERT_TRUE(current());
    EXPECT_NE(current(), first);
    EXPECT_TRUE(first->stopOperation());
}

TEST_F(ConsoleSessionStarterTest, NoSessionWithoutAStorageServiceAccountAServerOrAToken)
{
    signIn(QStringLiteral("127.0.0.1"), false);
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    signIn(QString());
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());

    // A password the service refuses gives no token.
    ASSERT_TRUE(PropertyList::write(signInFile, QVariantMap{{QStringLiteral("Username"), QLatin1String(kUser)},
                                                            {QStringLiteral("Password"), encryptedString(QStringLiteral("wrong"))},
                                                            {QStringLiteral("isVorn"), true},
                                                            {QStringLiteral("remote_manage_server_https"), QStringLiteral("127.0.0.1")}}));
    ConsoleSessionStarter::resetRemoteOnLogin(QLatin1String(kUser), profile);
    EXPECT_FALSE(current());
}

} // namespace
