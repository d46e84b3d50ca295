#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"

#include <QMap>

#include <climits>

#include <gtest/gtest.h>

namespace {

QVSupportFileManager *catalogue()
{
    return QVSupportFileManager::idFileManager();
}

// The windowed application's numbers by how their values are filled.
QMap<int, char> rules()
{
    QMap<int, char> r;
    const auto add = [&r](char rule, std::initializer_list<int> numbers) {
        for (int n : numbers)
            r.insert(n, rule);
    };
    add('A',
        {0,  1,  2,  3,  4,   5,   6,   7,   15,  16,  17,  18,  20,  21,  22,  23,  36,  38,  39,  43,
         45, 46, 47, 48, 49,  50,  51,  57,  64,  65,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,
         92, 93, 94, 95, 100, 101, 102, 103, 104, 107, 111, 114, 115, 116, 119, 124, 125, 126, 127, 128});
    add('B', {19, 34, 35, 58, 68, 70, 71, 72, 77, 78, 90, 91, 109, 112, 122});
    add('C', {9, 11, 13, 14, 41, 42, 52, 53, 54, 55, 56, 59, 61, 62, 63, 69, 73, 79, 98, 105, 110, 113, 118});
    add('D',
        {8, 10, 12, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 37, 40, 60, 66, 67, 99, 106, 108, 117, 123});
    add('E', {120, 121});
    add('F', {44});
    add('G', {74, 75, 76});
    return r;
}

} // namespace

TEST(QVSupportFileManager, NumbersWithoutAKeyGiveNothing)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    for (int number : {96, 97, 129, 500, -1, INT_MIN})
        EXPECT_EQ(catalogue()->pathForApplicationFile(number), QString("")) << number;
    EXPECT_EQ(rules().size(), 127);
}

TEST(QVSupportFileManager, EveryValueTakesExactlyWhatItsRuleFills)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    catalogue()->setQuarvelUserName("ACCT");
    User::sharedUser()->setUserName("RECORD");
    catalogue()->setDestinationDrive("/mnt/DEST", nullptr);
    catalogue()->setLocalRestoreDestinationDrive("/mnt/RESTORE", nullptr);
    const QMap<int, char> r = rules();
    for (auto it = r.cbegin(); it != r.cend(); ++it) {
        const QString path = catalogue()->pathForApplicationFile(it.key());
        const char rule = it.value();
        SCOPED_TRACE(std::to_string(it.key()) + " " + rule + " " + path.toStdString());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_FALSE(path.contains("%@"));
        EXPECT_FALSE(path.startsWith('~'));
        EXPECT_EQ(path.contains("ACCT"), rule == 'A' || rule == 'B' || rule == 'F' || rule == 'G');
        EXPECT_EQ(path.contains("RECORD"), rule == 'E');
        EXPECT_EQ(path.contains("%d"), rule == 'F');
        if (rule == 'G') {
            EXPECT_TRUE(path.startsWith(it.key() == 75 ? "/mnt/RESTORE/" : "/mnt/DEST/"));
        }
    }
}

TEST(QVSupportFileManager, BeforeSignInTheNameIsEmpty)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    // Rule A normalises the empty component away; rule B keeps the doubled separator.
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::BackupsetPath),
              bundle.home() + "/.local/share/Quarvel/Backupset.plist");
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::UserInfoPath),
              bundle.home() + "/.local/share/Quarvel//UserInfo.plist");
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::InteractiveBackupProgressFilePath),
              bundle.relocated("/var/lib/Quarvel/Users/InteractiveBackupProgress_%d.plist"));
    catalogue()->setQuarvelUserName("alice");
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::BackupsetPath),
              bundle.home() + "/.local/share/Quarvel/alice/Backupset.plist");
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::InteractiveBackupProgressFilePath),
              bundle.relocated("/var/lib/Quarvel/Users/alice/InteractiveBackupProgress_%d.plist"));
}

TEST(QVSupportFileManager, NameSlots)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    catalogue()->setQuarvelUserName("alice");
    catalogue()->setQuarvelUserName(QString());
    EXPECT_EQ(catalogue()->quarvelUserName(), QString("alice"));
    const QString before = catalogue()->pathForApplicationFile(ApplicationFile::BackupsetPath);
    catalogue()->setUserName("bob");
    EXPECT_EQ(catalogue()->quarvelUserName(), QString("alice"));
    EXPECT_EQ(catalogue()->pathForApplicationFile(ApplicationFile::BackupsetPath), before);
}

TEST(QVSupportFileManager, DriveChangeFlags)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    bool changed = false;
    catalogue()->setDestinationDrive("/media/Backup", &changed);
    EXPECT_TRUE(changed);
    catalogue()->setDestinationDrive("/media/Backup", &changed);
    EXPECT_FALSE(changed);
    catalogue()->setDestinationDrive("/media/Other", &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(catalogue()->destinationDrive(), QString("/media/Other"));
    catalogue()->setLocalRestoreDestinationDrive("/media/Other", &changed);
    EXPECT_TRUE(changed);
    catalogue()->setLocalRestoreDestinationDrive("/media/Other", &changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(catalogue()->restoreDestinationDrive(), QString("/media/Other"));
}

TEST(QVSupportFileManager, LoginDetails)
{
    SignedOutAccount account;
    TestBundle bundle(MainBundle::Application::Windowed);
    EXPECT_EQ(catalogue()->loginDetailForKey("Username"), QVariant(QString("")));
    ASSERT_EQ(bundle.pathForKey("LastUserLoginDetailsFilePath"),
              catalogue()->pathForApplicationFile(ApplicationFile::LastUserLoginDetailsFilePath));
    ASSERT_TRUE(PropertyList::write(
        catalogue()->pathForApplicationFile(ApplicationFile::LastUserLoginDetailsFilePath),
        QVariantMap{{"Username", "alice"}, {"isVorn", true}}));
    EXPECT_EQ(catalogue()->loginDetailForKey("Username"), QVariant(QString("alice")));
    EXPECT_EQ(catalogue()->loginDetailForKey("isVorn"), QVariant(true));
    EXPECT_EQ(catalogue()->loginDetailForKey("Missing"), QVariant(QString("")));
}
