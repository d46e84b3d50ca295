#include "tests/common/utility/LogTestSupport.h"
#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace logtest;

namespace {
void writeText(const QString &path, const QByteArray &text)
{
    ASSERT_TRUE(writeBytes(path, text));
}

void setComputerName(const TestBundle &bundle, const QString &pretty, const QString &host)
{
    writeText(bundle.pathForKey("MachineInfoFilePath"), "PRETTY_HOSTNAME='" + pretty.toUtf8() + "'\n");
    writeText(bundle.pathForKey("HostNameFilePath"), host.toUtf8() + "\n");
}

// Every case starts and ends with nobody signed in.
class ZPUtilityIdentity : public ::testing::Test {
protected:
    SignedOutAccount account;
};

} // namespace

TEST_F(ZPUtilityIdentity, NameCleaning)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    struct Case {
        QString name;
        QString standard; // getRemoteFolderName on a standard account
        QString dedup;    // the same on a dedup account, which is validateText
    };
    const QList<Case> cases = {
        {"MacBook Pro (2)", "MacBookPro", "MacBookPro2"},
        {"John\u2019s Mac-mini", "JohnsMac-mini", "JohnsMac-mini"},
        {"-Studio-", "Studio", "-Studio-"},
        {"(x)", "", "x"},
        {"Office (home) Mac", "OfficehomeMac", "OfficehomeMac"},
        {"a.b,c_d\u2013e", "a.b,c_d\u2013e", "abc_d\u2013e"},
        {"\u00a9 Caf\u00e9 \u2122", "Caf\u00e9", "Caf\u00e9"},
        {"Cafe\u0301", "Cafe", "Cafe\u0301"},
        {"\u0301Ma\u00df 42 \U0001D49C", "Ma\u00df42\U0001D49C", "\u0301Ma\u00df42\U0001D49C"},
        {"$%^`~!#&*()[]?;<>' ", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        ZPUtility::setUserTypeWithDedupState(false);
        EXPECT_EQ(ZPUtility::getRemoteFolderName(c.name), c.standard) << c.name.toStdString();
        ZPUtility::setUserTypeWithDedupState(true);
        EXPECT_EQ(ZPUtility::getRemoteFolderName(c.name), c.dedup) << c.name.toStdString();
        EXPECT_EQ(ZPUtility::validateText(c.name), c.dedup) << c.name.toStdString();
    }
    EXPECT_FALSE(ZPUtility::validateText(QString()).isNull());
}

TEST_F(ZPUtilityIdentity, ComputerNameFormsInTheWindowedApplication)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString trace = bundle.pathForKey("AppInterfaceTraceFilePath");
    setComputerName(bundle, "John\u2019s Mac (3)", "johns-host");
    EXPECT_EQ(ZPUtility::currentMachineName(), QString("John\u2019s Mac (3)"));
    EXPECT_EQ(ZPUtility::getMachineName(), QString("JohnsMac"));
    EXPECT_EQ(ZPUtility::getValidMachineName(), QString("JohnsMac3"));
    EXPECT_EQ(ZPUtility::remoteManageComputereName(), QString("JohnsMac3"));
    User::sharedUser()->setVornUser(false);
    EXPECT_EQ(ZPUtility::machineName(), QString(""));
    User::sharedUser()->setVornUser(true);
    EXPECT_EQ(ZPUtility::machineName(), QString("JohnsMac"));

    // A name that cleans to nothing falls back to the host name, and says so.
    setComputerName(bundle, "(\u2122)", "johns-host");
    EXPECT_EQ(ZPUtility::getMachineName(), QString("johns-host"));
    EXPECT_EQ(ZPUtility::remoteManageComputereName(), QString("johnshost"));
    EXPECT_TRUE(readText(trace).contains(
        "Computer name is empty computername:(\u2122) lHostname:johns-host nName:johns-host"));
}

TEST_F(ZPUtilityIdentity, ComputerNameFormsInTheEngine)
{
    TestBundle bundle(MainBundle::Application::Engine);
    const QString trace = bundle.pathForKey("RemoteTraceFile");
    setComputerName(bundle, "Studio Mac (2)", "studio-host");
    EXPECT_EQ(ZPUtility::machineName(), QString("StudioMac2"));
    setComputerName(bundle, "\u2122 !", "studio-host");
    EXPECT_EQ(ZPUtility::machineName(), QString("studiohost"));
    EXPECT_TRUE(readText(trace).contains(
        "Computer name is empty hence using local Hostname:studio-host nName:studiohost"));
    EXPECT_EQ(ZPUtility::currentMachineName(), QString("studio-host"));
}

TEST_F(ZPUtilityIdentity, MpcNameFromTheStoredFolderNameElseTheMachineName)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    setComputerName(bundle, "Studio", "studio-host");
    User::sharedUser()->setUserName("alice@example.com");
    User::sharedUser()->setVornUser(false);
    EXPECT_EQ(ZPUtility::mpcName(), QString("/"));
    User::sharedUser()->setVornUser(true);
    EXPECT_EQ(ZPUtility::mpcName(), QString("/Studio"));
    ASSERT_TRUE(PropertyList::write(
        bundle.pathForKey("MultiplePCStateFilePath"),
        QVariantMap{{"alice@example.com", QVariantMap{{"MultipleMacFolderName", "Office"}}},
                    {"bob", QVariantMap{{"MultipleMacFolderName", "Lab"}}}}));
    EXPECT_EQ(ZPUtility::mpcName(), QString("/Office"));
    User::sharedUser()->setUserName("carol");
    EXPECT_EQ(ZPUtility::mpcName(), QString("/Studio"));
}

static void checkMachineIdentifierSources(MainBundle::Application app, const QString &withoutAnySource)
{
    TestBundle bundle(app);
    const QString none = ZPUtility::machineID();
    EXPECT_EQ(none, withoutAnySource);
    EXPECT_EQ(none.isNull(), withoutAnySource.isNull());
    writeText(bundle.pathForKey("MachineIdFilePath"), "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(ZPUtility::machineID().size(), 32);
    ASSERT_TRUE(PropertyList::write(bundle.pathForKey("RootMachineInfoPath"),
                                    QVariantMap{{"machineId", "STORED-ID"}}));
    EXPECT_EQ(ZPUtility::machineID(), QString("STORED-ID"));
}

TEST_F(ZPUtilityIdentity, MachineIdentifierSourcesInTheWindowedApplication)
{
    checkMachineIdentifierSources(MainBundle::Application::Windowed, "null");
}

TEST_F(ZPUtilityIdentity, MachineIdentifierSourcesInTheEngine)
{
    checkMachineIdentifierSources(MainBundle::Application::Engine, QString());
}

// Every program names the monitor's and the sync helper's ports alike, whatever machineID() says.
TEST_F(ZPUtilityIdentity, TheSyncLinkIdentifierIsTheSameInEveryProgram)
{
    for (const auto app : {MainBundle::Application::Windowed, MainBundle::Application::Monitor,
                           MainBundle::Application::Engine}) {
        TestBundle bundle(app);
        EXPECT_EQ(ZPUtility::syncLinkMachineID(), QString("null")) << MainBundle::applicationName(app).toStdString();
        writeText(bundle.pathForKey("MachineIdFilePath"), "0123456789abcdef0123456789abcdef\n");
        const QString serial = ZPUtility::syncLinkMachineID();
        EXPECT_EQ(serial.size(), 32);
        EXPECT_EQ(serial, ZPUtility::machineID());
        ASSERT_TRUE(PropertyList::write(bundle.pathForKey("RootMachineInfoPath"),
                                        QVariantMap{{"machineId", "STORED-ID"}}));
        EXPECT_EQ(ZPUtility::syncLinkMachineID(), QString("STORED-ID"));
    }
}

TEST_F(ZPUtilityIdentity, ConsoleUserAndHomeFolders)
{
    QTemporaryDir homes;
    TestBundle bundle(MainBundle::Application::Engine, {{"ProfileHomeFolderPath", homes.path() + "/%@"}});
    qputenv("ZP_CONSOLE_USER", "alice");
    EXPECT_EQ(ZPUtility::currentConsoleUserName(), QString("alice"));
    EXPECT_EQ(ZPUtility::getConsoleUserPathForUser("alice"), homes.path() + "/alice");
    EXPECT_TRUE(ZPUtility::getConsoleUserPathForUser(QString()).isNull());
    EXPECT_EQ(ZPUtility::userPreferencePath(), bundle.home() + "/.config/");
    qunsetenv("ZP_CONSOLE_USER");
}

TEST_F(ZPUtilityIdentity, ApplicationAndUserAgent)
{
    TestBundle bundle(MainBundle::Application::Monitor);
    EXPECT_EQ(ZPUtility::applicationName(), QString("Quarvel"));
    EXPECT_TRUE(ZPUtility::isQuarvelApplication());
    EXPECT_EQ(ZPUtility::getUserAgent(), QString("Quarvel Mac:(null)"));
    ASSERT_TRUE(PropertyList::write(bundle.bundlePath() + "/Info.plist",
                                    QVariantMap{{"CFBundleVersion", "3.5.10.54"}}));
    EXPECT_EQ(ZPUtility::getUserAgent(), QString("Quarvel Mac:3.5.10.54"));
}

TEST_F(ZPUtilityIdentity, SystemVersionForms)
{
    EXPECT_TRUE(QRegularExpression("\\A[0-9]+\\.[0-9]+\\z").match(ZPUtility::MacOSVersion()).hasMatch());
    EXPECT_TRUE(QRegularExpression("\\A[0-9]+\\.[0-9]+\\.[0-9]+\\z")
                    .match(ZPUtility::MacOSVersionWithAllDigits())
                    .hasMatch());
    EXPECT_TRUE(ZPUtility::MacOSVersionWithAllDigits().startsWith(ZPUtility::MacOSVersion() + "."));
    EXPECT_EQ(ZPUtility::optimizeCpuDefaultValue(), ZPUtility::systemArchitecture() == "x86_64");
    EXPECT_EQ(ZPUtility::getHardwareType(), ZPUtility::systemArchitecture());
    if (ZPUtility::isVenturaOrLaterOS()) {
        EXPECT_TRUE(ZPUtility::isMojaveOrLaterOS());
    }
}
