#include "TestBundle.h"
#include "account/QuarvelEngineSecretFiles.h"
#include "account/ZPUtility.h"
#include "categories/ZephaneExtension.h"
#include "platform/PropertyList.h"
#include "remote/ConsoleComputerName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

class ConsoleComputerNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), dir.path() + QStringLiteral("/%@")},
                        {QStringLiteral("MultiplePCStateFilePath"), dir.path() + QStringLiteral("/engine/MultiplePCState.plist")},
                        {QStringLiteral("DeviceInfoPath"), dir.path() + QStringLiteral("/engine/%@/DeviceInfo.plist")}});
        home = dir.path() + QLatin1Char('/') + profile;
        ASSERT_TRUE(QDir().mkpath(home));
    }

    QTemporaryDir dir;
    std::unique_ptr<TestBundle> bundle;
    QString profile;
    QString home;
};

TEST_F(ConsoleComputerNameTest, TheSameNameTwiceIsStoredOnce)
{
    EXPECT_EQ(ConsoleComputerName::mpcName(QStringLiteral("acct"), profile), ZPUtility::machineName());
    EXPECT_TRUE(ConsoleComputerName::updateMPClient(QStringLiteral("Studio"), QStringLiteral("acct")));
    const QString file = dir.path() + QStringLiteral("/engine/MultiplePCState.plist");
    const QDateTime written = QFileInfo(file).lastModified();
    EXPECT_FALSE(ConsoleComputerName::updateMPClient(QStringLiteral("Studio"), QStringLiteral("acct")));
    EXPECT_EQ(QFileInfo(file).lastModified(), written);
    const QVariantMap entry = PropertyList::readDictionary(file).value(QStringLiteral("acct")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("EnableMultipleMacBackupKey")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ConsoleComputerName::mpcName(QStringLiteral("acct"), profile), QStringLiteral("Studio"));
}

TEST_F(ConsoleComputerNameTest, TheNameUpdateHasTwelveArgumentsAndNoSecretInThem)
{
    QuarvelEngineSecretFiles none(dir.path() + QStringLiteral("/secrets"));
    // No login details: no run.
    EXPECT_TRUE(ConsoleComputerName::createNickUpdateArguments(QStringLiteral("acct"), profile, QStringLiteral("N"), none).isEmpty());

    const QString login = home + QStringLiteral("/.local/share/Quarvel/acct/LoginDetails.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(login).absolutePath()));
    ASSERT_TRUE(PropertyList::write(login, QVariantMap{{QStringLiteral("Username"), QStringLiteral("Acct")},
                                                       {QStringLiteral("EPassword"), encryptedString(QStringLiteral("pw-secret"))},
                                                       {QStringLiteral("serverName"), QStringLiteral("store.example")}}));
    const QString device = dir.path() + QStringLiteral("/engine/acct/DeviceInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(device).absolutePath()));
    ASSERT_TRUE(PropertyList::write(device, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D9")}}));
    QDir().mkpath(dir.path() + QStringLiteral("/secrets"));
    QuarvelEngineSecretFiles secrets(dir.path() + QStringLiteral("/secrets"));
    const QStringList arguments =
        ConsoleComputerName::createNickUpdateArguments(QStringLiteral("acct"), profile, QStringLiteral("New Name"), secrets);
    ASSERT_EQ(arguments.size(), 12);
    EXPECT_EQ(arguments[0], QStringLiteral("--nick-update"));
    EXPECT_TRUE(arguments[3].startsWith(QStringLiteral("--password-file=")));
    EXPECT_TRUE(arguments[4].startsWith(QStringLiteral("--pvt-key=")));
    EXPECT_EQ(arguments[5], QStringLiteral("--nick-name=New Name"));
    EXPECT_EQ(arguments[8], QStringLiteral("--device-id=D9"));
    EXPECT_TRUE(arguments[10].startsWith(QStringLiteral("--port=")));
    EXPECT_EQ(arguments[11], QStringLiteral("acct@store.example::home"));
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("pw-secret")));
    QFile password(arguments[3].section(QLatin1Char('='), 1));
    ASSERT_TRUE(password.open(QIODevice::ReadOnly));
    EXPECT_EQ(password.readAll(), QByteArrayLiteral("pw-secret"));
}

} // namespace
