// The controller's account fields read again from the last sign-in details.
#include "tests/engine/shell/ShellFixture.h"

#include <QTimer>

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/AccountReload.h"
#include "engine/shell/FilePathAPIs.h"
#include "common/platform/TcpPeerCredentials.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

using namespace shelltest;
using AccountReload::Fields;

TEST(AccountReload, FieldsFromTheSignInDetails)
{
    const QVariantMap full{{"QuarvelUsername", "ann@example.com"},
                           {"ZephaneUserName", "ann"},
                           {"QuarvelPassword", encryptedString("plain-pw")},
                           {"EPassword", encryptedString("key-pw")},
                           {"Password", "as-stored"},
                           {"UserAtServer", "ann@srv.example.test"},
                           {"serverName", "srv.example.test"}};
    const auto marker = [](bool present) { return [present](const QString &) { return present; }; };
    struct Case {
        const char *what;
        QVariantMap d;
        bool storageService;
        bool keyMarker;
        QString password;
        bool encoded;
    };
    QVariantMap noEPassword = full;
    noEPassword.remove("EPassword");
    const std::vector<Case> cases = {
        {"plain account: the scrambled password", full, true, false, "plain-pw", false},
        {"private key: the key-account password", full, true, true, "key-pw", true},
        {"private key without EPassword: Password as it stands", noEPassword, true, true, "as-stored", true},
        {"the marker counts only for storage-service accounts", full, false, true, "plain-pw", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Fields f;
        ASSERT_TRUE(AccountReload::setUserData(f, c.d, c.storageService, marker(c.keyMarker)));
        EXPECT_EQ(f.quarvelUserName, "ann@example.com");
        EXPECT_EQ(f.userName, "ann");
        EXPECT_EQ(f.password, c.password);
        EXPECT_EQ(f.encoded, c.encoded);
        EXPECT_EQ(f.scriptPassword, "plain-pw");
        EXPECT_EQ(f.userAtServer, "ann@srv.example.test");
        EXPECT_EQ(f.serverName, "srv.example.test");
    }

    // Absent keys leave what was there; an encoded account stays so.
    Fields f{"old", "oldz", "pw", "spw", "u@s", "s", true};
    ASSERT_TRUE(AccountReload::setUserData(f, QVariantMap{{"QuarvelUsername", "bob@example.com"}}, false, {}));
    EXPECT_EQ(f.quarvelUserName, "bob@example.com");
    EXPECT_EQ(f.userName, "") << "the names are always taken";
    EXPECT_EQ(f.password, "pw");
    EXPECT_EQ(f.scriptPassword, "spw");
    EXPECT_EQ(f.serverName, "s");
    EXPECT_TRUE(f.encoded);

    // A name that would leave its folder changes nothing.
    for (const char *bad : {"../etc", "a/b", ".."}) {
        Fields kept;
        kept.quarvelUserName = "old";
        kept.userName = "oldz";
        EXPECT_FALSE(AccountReload::setUserData(kept, QVariantMap{{"QuarvelUsername", bad}}, false, {})) << bad;
        EXPECT_FALSE(AccountReload::setUserData(kept, QVariantMap{{"QuarvelUsername", "x"}, {"ZephaneUserName", bad}},
                                                false, {}))
            << bad;
        EXPECT_EQ(kept.quarvelUserName, "old");
    }
}

// The tick reloads from the console user's file only while a name is empty, after its delay.
TEST_F(ShellTest, TheTickReloadsWhileANameIsEmpty)
{
    const QString self = TcpPeerCredentials::userNameForUid(::geteuid());
    qputenv("ZP_CONSOLE_USER", self.toLocal8Bit());
    const QString path = pathForApplicationFile(controller, EngineFile::LastUserLoginDetailsFilePath);
    ASSERT_TRUE(path.startsWith(homes.path())) << path.toStdString();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"QuarvelUsername", "ann@example.com"},
                                                      {"ZephaneUserName", "ann"},
                                                      {"QuarvelPassword", encryptedString("pw")},
                                                      {"serverName", "srv.example.test"}}));

    AccountReload::checkForReload(controller, std::chrono::milliseconds(50));
    EXPECT_EQ(controller.gQuarvelUserName(), "") << "not before the delay";
    ASSERT_TRUE(pumpUntil([&] { return controller.gQuarvelUserName() == "ann@example.com"; }));
    EXPECT_EQ(controller.guserName(), "ann");
    EXPECT_EQ(controller.gPasswordString(), "pw");
    EXPECT_EQ(controller.scriptPassword(), "pw");
    EXPECT_EQ(controller.gServerName(), "srv.example.test");

    // Both names filled: the file is no longer read.
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"QuarvelUsername", "bob@example.com"}}));
    AccountReload::checkForReload(controller, std::chrono::milliseconds(0));
    // A reload would be due with no delay: a timer set after it fires after it.
    bool due = false;
    QTimer::singleShot(0, [&due] { due = true; });
    ASSERT_TRUE(pumpUntil([&] { return due; }));
    EXPECT_EQ(controller.gQuarvelUserName(), "ann@example.com");
    qputenv("ZP_CONSOLE_USER", "alice");
}

// Before an automatic sync the fields are read again at once when the controller's account is
// another than the listing's, and left alone when it is that account.
TEST_F(ShellTest, AnAutomaticSyncOfAnotherAccountReloadsTheFieldsFirst)
{
    const QString self = TcpPeerCredentials::userNameForUid(::geteuid());
    qputenv("ZP_CONSOLE_USER", self.toLocal8Bit());
    const QString path = pathForApplicationFile(controller, EngineFile::LastUserLoginDetailsFilePath);
    ASSERT_TRUE(path.startsWith(homes.path())) << path.toStdString();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(PropertyList::write(path, QVariantMap{{"QuarvelUsername", "ann@example.com"},
                                                      {"ZephaneUserName", "ann"},
                                                      {"QuarvelPassword", encryptedString("pw")}}));
    controller.setGuserName("bob");
    AccountReload::reloadForListingAccount(controller, "ann");
    EXPECT_EQ(controller.guserName(), "ann");
    EXPECT_EQ(controller.gPasswordString(), "pw");
    EXPECT_TRUE(daemonTrace(*bundle).contains("setting gusername for periodic cleaup guser bob ldbuser ann"));

    ASSERT_TRUE(PropertyList::write(
        path, QVariantMap{{"QuarvelUsername", "carl@example.com"}, {"ZephaneUserName", "carl"}}));
    AccountReload::reloadForListingAccount(controller, "ann");
    EXPECT_EQ(controller.guserName(), "ann") << "already the listing's account";
    qputenv("ZP_CONSOLE_USER", "alice");
}
