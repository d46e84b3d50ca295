#pragma once

#include "tests/support/ConsoleStandin.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/ConnectedChannels.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SerialQueue.h"
#include "engine/remote/SettingsStoreTransport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

// A stand-in service with its console side (announcing a 4-s idle timeout, so pings come every
// 2 s), one account, and an engine bundle whose remote-management port, token host, site and
// trusted authorities are that service's.
class ConsoleFixture : public ::testing::Test {
protected:
    static constexpr const char *kUser = "consoleuser";
    static constexpr const char *kPassword = "console-pass-1";

    void SetUp() override
    {
        service.setServeArguments({QStringLiteral("--console-timeout"), QStringLiteral("4")});
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(service.addAccount(QLatin1String(kUser), QLatin1String(kPassword)));
        console = std::make_unique<ConsoleStandin>(service);
        ASSERT_NE(console->port(), 0);
        QVariantMap overrides = service.bundleOverrides();
        overrides.insert(QStringLiteral("RemoteManagePort"), QString::number(console->port()));
        const QVariantMap extra = extraOverrides();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            overrides.insert(it.key(), it.value());
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        bundle->pathForKey(QStringLiteral("RemoteTraceFile"));
    }

    virtual QVariantMap extraOverrides() const { return {}; }

    // Sends one console message to the profile's session and returns the computer's last reply of
    // the channel type `until` (the message's own type when none is given).
    QVariantMap ask(const QString &sessionProfile, const QString &type, const QVariantMap &content,
                    const QString &until = {})
    {
        const QString message = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("channeltype"), type},
                                      {QStringLiteral("content"), QJsonObject::fromVariantMap(content)}})
                .toJson(QJsonDocument::Compact));
        QList<QVariantMap> pushed;
        const int status =
            console->run({QStringLiteral("--user"), QLatin1String(kUser), QStringLiteral("--profile"),
                          sessionProfile, QStringLiteral("--message"), message, QStringLiteral("--until"),
                          until.isEmpty() ? type : until, QStringLiteral("--wait"), QStringLiteral("30")},
                         &pushed);
        EXPECT_EQ(status, 0);
        return pushed.isEmpty() ? QVariantMap() : pushed.last();
    }

    int journalCount(const QString &path) const
    {
        int count = 0;
        for (const QVariantMap &entry : service.journal())
            count += entry.value(QStringLiteral("path")).toString() == path;
        return count;
    }

    LoopbackService service;
    std::unique_ptr<ConsoleStandin> console;
    std::unique_ptr<TestBundle> bundle;
};

// The same with this process's user as a profile whose home is a temporary folder: the account's
// sign-in details ask for the web-socket flow, and `signIn` writes the profile's last sign-in file.
class SignedInConsoleFixture : public ConsoleFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        ConsoleFixture::SetUp();
        home = homes.path() + QLatin1Char('/') + profile;
        signInFile = home + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(signInFile).absolutePath()));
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

        // Dashboard and log pushes run on the pool, store writes on their queue; none may outlive
        // the test's world.
        QThreadPool::globalInstance()->waitForDone();
        SettingsStoreTransport::inOrder().sync([] {});
    }

    QVariantMap extraOverrides() const override
    {
        return {{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                {QStringLiteral("LoginDetailsFilePath"), homes.path() + QStringLiteral("/details/%@/LoginDetails.plist")}};
    }

    void signIn(const QString &server, bool storageService = true, const QVariantMap &more = {})
    {
        QVariantMap file{{QStringLiteral("Username"), QLatin1String(kUser)},
                         {QStringLiteral("Password"), encryptedString(QLatin1String(kPassword))},
                         {QStringLiteral("isVorn"), storageService},
                         {QStringLiteral("remote_manage_server_https"), server}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            file.insert(it.key(), it.value());
        ASSERT_TRUE(PropertyList::write(signInFile, file));
    }

    QTemporaryDir homes;
    QString profile;
    QString home;
    QString signInFile;
};
