#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/account/ZPUtility.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/remote/ConsoleComputerName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
    EXPECT_TRUE(ConsoleComputerName::updateMPClient(QStringLiteral("Studio"), QStringLiteral("acct"), profile));
    const QString file = dir.path() + QStringLiteral("/engine/MultiplePCState.plist");
    const QDateTime written = QFileInfo(file).lastModified();
    EXPECT_FALSE(ConsoleComputerName::updateMPClient(QStringLiteral("Studio"), QStringLiteral("acct"), profile));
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
    // The login's user's stored key reaches the engine in a session file of its own.
    const QString keyFile = ZPLocalizedString(QStringLiteral("ApplicationRootFolderPath")) +
                            QStringLiteral("/Acct/S3Q8T7Y5N0P7V4V9");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(keyFile).absolutePath()));
    QFile stored(keyFile);
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(encryptedString(QStringLiteral("key-secret")).toUtf8());
    stored.close();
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
    EXPECT_FALSE(arguments.join(QLatin1Char(' ')).contains(QStringLiteral("key-secret")));
    QFile key(arguments[4].section(QLatin1Char('='), 1));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArrayLiteral("key-secret"));
    QFile password(arguments[3].section(QLatin1Char('='), 1));
    ASSERT_TRUE(password.open(QIODevice::ReadOnly));
    EXPECT_EQ(password.readAll(), QByteArrayLiteral("pw-secret"));
}

TEST(ConsoleComputerNameRunTest, TheNameReachesTheServiceThroughTheTransferEngine)
{
    QTemporaryDir dir;
    LoopbackService service;
    ASSERT_TRUE(service.start());
    // A dedup account with this computer's device on it.
    ASSERT_TRUE(service.addAccount(QStringLiteral("acct"), QStringLiteral("pw-1"), 1));
    QProcess cli;
    cli.start(LoopbackService::standinBinary(QStringLiteral("standin-service")),
              {QStringLiteral("account"), QStringLiteral("--store"), service.storeDir(), QStringLiteral("--user"),
               QStringLiteral("acct"), QStringLiteral("--computer"), QStringLiteral("D1=Mac")});
    ASSERT_TRUE(cli.waitForFinished(10000) && cli.exitCode() == 0);
    const QString profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert(QStringLiteral("ProfileHomeFolderPath"), dir.path() + QStringLiteral("/%@"));
    overrides.insert(QStringLiteral("DeviceInfoPath"), dir.path() + QStringLiteral("/engine/%@/DeviceInfo.plist"));
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    overrides.insert(QStringLiteral("ExecuterPathDedupVorn"),
                     (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                         QStringLiteral("/bin/qvornutil-dedup"));
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    // The stand-in engine trusts the authorities of its share folder.
    const QString trust = QFileInfo(overrides.value(QStringLiteral("ExecuterPathDedupVorn")).toString()).path() +
                          QStringLiteral("/../share/standins/trust/console-name-") + QString::number(::getpid()) + QStringLiteral(".pem");
    QDir().mkpath(QFileInfo(trust).path());
    QFile::remove(trust);
    ASSERT_TRUE(QFile::copy(service.caPath(), trust));
    const QString home = dir.path() + QLatin1Char('/') + profile;
    const QString folder = home + QStringLiteral("/.local/share/Quarvel");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/acct")));
    ASSERT_TRUE(PropertyList::write(folder + QStringLiteral("/LastUserLoginDetails.plist"),
                                    QVariantMap{{QStringLiteral("Username"), QStringLiteral("acct")},
                                                {QStringLiteral("vornsrvrport"), QString::number(service.port())}}));
    ASSERT_TRUE(PropertyList::write(folder + QStringLiteral("/acct/LoginDetails.plist"),
                                    QVariantMap{{QStringLiteral("Username"), QStringLiteral("acct")},
                                                {QStringLiteral("EPassword"), encryptedString(QStringLiteral("pw-1"))},
                                                {QStringLiteral("serverName"), QStringLiteral("127.0.0.1")}}));
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/engine/acct")));
    ASSERT_TRUE(PropertyList::write(dir.path() + QStringLiteral("/engine/acct/DeviceInfo.plist"),
                                    QVariantMap{{QStringLiteral("device_id"), QStringLiteral("D1")}}));
    EXPECT_TRUE(ConsoleComputerName::invokeMPCNameUpdateCommand(QStringLiteral("Studio"), QStringLiteral("acct"), profile));
    // The service's record of the device carries the new name.
    QFile book(service.storeDir() + QStringLiteral("/accounts.json"));
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_TRUE(book.readAll().contains("\"Studio\""));
    QFile::remove(trust);
}

} // namespace
