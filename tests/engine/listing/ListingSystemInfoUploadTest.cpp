// The system-information file of a refresh reaches the account through the transfer engine and
// the storage service, both stand-ins on the loopback address.
#include "tests/support/AccountInformation.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UploadTestSupport.h"

#include "common/categories/ZephaneExtension.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/foundation/Backup.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/listing/ListingSystemInfo.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <optional>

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

// An account of the console user's listing with its system-information files written, the
// stand-in service holding it.
struct ListingSystemInfoUpload : testing::Test {
    StandinHarness h;
    const QString profile = processUser();
    const QString homes = h.path("homes");
    std::unique_ptr<TestBundle> bundle;
    std::unique_ptr<AccountInformation::SignedIn> signedIn;

    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{"ProfileHomeFolderPath", homes + "/%@"},
                        {"ExecuterPathVorn", StandinHarness::binary("qvornutil")},
                        {"AccountServerURL", QString("https://127.0.0.1:%1").arg(h.port())},
                        {"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"},
                        {"PinnedRootCertificatePath", h.store() + "/tls/ca.pem"}});
        bundle->pathForKey("DaemonTraceFilePath");
        // The console user's sign-in gives the port; the online updater's details give the rest.
        writePlist(homes + "/" + profile + "/.local/share/Quarvel/LastUserLoginDetails.plist",
                   QVariantMap{{"vornsrvrport", QString::number(h.port())}, {"QuarvelUsername", "alice"}});
        signedIn = std::make_unique<AccountInformation::SignedIn>(profile);
        ASSERT_TRUE(AccountInformation::write("alice", QVariantMap{{"dedup", "off"}}, profile));
        writePlist(ZPLocalizedString("MultiplePCStateFilePath"),
                   QVariantMap{{"alice", QVariantMap{{"EnableMultipleMacBackupKey", "1"},
                                                     {"MultipleMacFolderName", "Office"}}}});
        writeBytes(ZPLocalizedString("ApplicationRootFolderPath") +
                       "/alice/SessionUpload/Office/BackupTime.txt",
                   "12/14/2026 10:00 AM\n");
    }

    // The listing's details of the account: its storage-service password and whether it keeps
    // its own key.
    void writeListingDetails(bool defaultKey)
    {
        writePlist(accountFile("LDBDetailsFilePath", "alice"),
                   QVariantMap{{"User Name", "alice"},
                               {"Password", encryptedString(encodedSecret("correct horse"))},
                               {"Server IP", "127.0.0.1"},
                               {"Account Type", true},
                               {"Encryption Key", defaultKey ? "NA" : "pvtkey"}});
    }

    std::optional<ListingSystemInfo::Written> update()
    {
        qputenv("ZP_CONSOLE_USER", profile.toUtf8());
        const auto written =
            ListingSystemInfo::SystemInfoUpdate("alice", &ListingSystemInfo::uploadThroughSessionLog);
        qunsetenv("ZP_CONSOLE_USER");
        return written;
    }
};

TEST_F(ListingSystemInfoUpload, TheXmlLandsInTheAccountsComputerLogFolder)
{
    h.createAccount("alice", "correct horse");
    writeListingDetails(true);
    writeBytes(Backup::keyFolderForUser("alice") + "/P2G8F6V6O4J0X6N3TRUX",
               encryptedString("unused").toUtf8());
    ASSERT_TRUE(update());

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

// An account that keeps its own key, which the service checks on the upload: the key the
// profile's sign-in of the account keeps goes with it, over an older one the account's folder
// still holds.
TEST_F(ListingSystemInfoUpload, APrivateKeyAccountsFileGoesUpWithTheKeyOfItsSignIn)
{
    h.createAccountWithKey("alice", "correct horse", "the key");
    writeListingDetails(false);
    writeBytes(Backup::keyFolderForUser("alice") + "/P2G8F6V6O4J0X6N3TRUX",
               encryptedString(encodedSecret("an older key")).toUtf8());
    const QString account = homes + "/" + profile + "/.local/share/Quarvel/alice/";
    writePlist(account + "LoginDetails.plist",
               QVariantMap{{"isVorn", true},
                           {"Username", "alice"},
                           {"QuarvelUsername", "alice"},
                           {"EPassword", encryptedString(encodedSecret("correct horse"))},
                           {"EncType", "PRIVATE"},
                           {"encpvtkey", encryptedString(encodedSecret("the key"))}});
    writePlist(account + "VornUserDetails.plist", QVariantMap{{"isVornUser", "1"}});
    ASSERT_TRUE(update());
    OnlineLogController::SharedOnlineLogController()->waitForUploads();
    EXPECT_TRUE(h.storedText("alice", "/backup_restore_logs_do_not_delete/Office", ".xml")
                    .contains("<LastBackup>12/14/2026 10:00 AM</LastBackup>"))
        << "the upload was refused without the account's key";
}
