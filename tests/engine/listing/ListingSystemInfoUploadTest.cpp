// The system-information file of a refresh reaches the account through the transfer engine and
// the storage service, both stand-ins on the loopback address.
#include "tests/support/AccountInformation.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UploadTestSupport.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/Backup.h"
#include "engine/listing/ListingSystemInfo.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace uploadtest;

namespace {

QString processUser()
{
    const struct passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString accountFile(const char *key, const QString &account)
{
    return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QLatin1String(key)), {account});
}

void writePlist(const QString &path, const QVariant &value)
{
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(path, value));
}

} // namespace

TEST(ListingSystemInfoUpload, TheXmlLandsInTheAccountsComputerLogFolder)
{
    StandinHarness h;
    ASSERT_TRUE(h.startService());
    h.createAccount("alice", "correct horse");
    const QString profile = processUser();
    const QString homes = h.path("homes");
    TestBundle bundle(MainBundle::Application::Engine,
                      QVariantMap{{"ProfileHomeFolderPath", homes + "/%@"},
                                  {"ExecuterPathVorn", StandinHarness::binary("qvornutil")},
                                  {"AccountServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                                  {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"},
                                  {"PinnedRootCertificatePath", h.store() + "/tls/ca.pem"}});
    bundle.pathForKey("DaemonTraceFilePath");

    // The console user's sign-in gives the port; the online updater's details give the rest.
    writePlist(homes + "/" + profile + "/.local/share/Quarvel/LastUserLoginDetails.plist",
               QVariantMap{{"vornsrvrport", QString::number(h.port())}, {"QuarvelUsername", "alice"}});
    const AccountInformation::SignedIn signedIn(profile);
    ASSERT_TRUE(AccountInformation::write("alice", QVariantMap{{"dedup", "off"}}, profile));
    writePlist(accountFile("LDBDetailsFilePath", "alice"),
               QVariantMap{{"User Name", "alice"},
                           {"Password", encryptedString(encodedSecret("correct horse"))},
                           {"Server IP", "127.0.0.1"},
                           {"Account Type", true},
                           {"Encryption Key", "NA"}});
    writeBytes(Backup::keyFolderForUser("alice") + "/P2G8F6V6O4J0X6N3TRUX", encryptedString("unused").toUtf8());
    writePlist(ZPLocalizedString("MultiplePCStateFilePath"),
               QVariantMap{{"alice", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "Office"}}}});
    const QString folder = ZPLocalizedString("ApplicationRootFolderPath") + "/alice/SessionUpload/Office/";
    writeBytes(folder + "BackupTime.txt", "12/14/2026 10:00 AM\n");

    qputenv("ZP_CONSOLE_USER", profile.toUtf8());
    const auto written = ListingSystemInfo::SystemInfoUpdate("alice", &ListingSystemInfo::uploadThroughSessionLog);
    qunsetenv("ZP_CONSOLE_USER");
    ASSERT_TRUE(written);

    // Fetched back from the account with the engine itself.
    const QString into = h.path("fetched");
    const StandinHarness::EngineRun run = h.runEngine(
        {"--files-from=" + h.writeList("fetch-list", {"/Office/Office.xml"}), "--xml-output", "--encode",
         "--password-file=" + h.secretFile("pw", "correct horse"), QString("--port=%1").arg(h.port()),
         "alice@127.0.0.1::home/backup_restore_logs_do_not_delete", into});
    ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    const QString xml = readText(into + "/Office/Office.xml");
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" ?> <machinedetails> <QuotaSize>"))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains("<LastBackup>12/14/2026 10:00 AM</LastBackup>")) << xml.toStdString();
}
