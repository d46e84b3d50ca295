#include "tests/support/TestBundle.h"

#include "engine/listing/RemoteLocalListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(RemoteLocalListing, RootsAndAnswers)
{
    const std::pair<QString, QString> roots[] = {
        {"root", ""}, {"/Users//a/", "Users/a"}, {"Users/a", "Users/a"}, {"//x", "x"}};
    for (const auto &[root, expected] : roots)
        EXPECT_EQ(RemoteLocalListing::normalizedRoot(root), expected) << root.toStdString();

    const QVariantList items{QVariantMap{{"FileName", "/Users/"}, {"FileType", "D"}},
                             QVariantMap{{"FileName", "a \"b\".txt"}, {"FileType", "F"}}};
    EXPECT_EQ(RemoteLocalListing::answerFor(items, true),
              "<item type=\"d\" name=\"Users\"/>\r\n<item type=\"f\" name=\"a &quot;b&quot;.txt\"/>\r\n");
    EXPECT_EQ(RemoteLocalListing::answerFor(items, false),
              R"([{"name":"Users","type":"d"},{"name":"a \"b\".txt","type":"f"}])");
    EXPECT_EQ(RemoteLocalListing::answerFor(std::nullopt, false), "ERROR");
}

TEST(RemoteLocalListing, ReadsTheDeviceDatabaseOnly)
{
    TestBundle bundle;
    QTemporaryDir dir;
    const QString folder = dir.path() + "/LDB/";
    QDir().mkpath(folder);
    EXPECT_EQ(RemoteLocalListing::listingResponse({"ann", folder, "root", false}), "[]");

    // A database that cannot be opened answers "###".
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(RemoteLocalListing::listingResponse({"ann", dir.path() + "/file/", "root", true}), "###");
}

TEST(RemoteLocalListing, TheDrivesListingFolderOfAnAccountOrDevice)
{
    TestBundle bundle(MainBundle::Application::Engine);
    struct Case {
        const char *drive;
        const char *account;
        bool dedup;
        const char *device;
        const char *expected;
    };
    for (const Case &c : {Case{"/media/d", "ann", false, "", "/media/d/.QuarvelLDB/ann/"},
                          Case{"/media/d/", "ann", true, "dev1", "/media/d/.QuarvelLDB/LDBNEW/dev1/"},
                          Case{"/media/d", "ann", true, "", ""}, Case{"/media/d", "ann", true, "../x", ""},
                          Case{"/media/d", "ann", true, "..", ""}, Case{"", "ann", false, "", ""},
                          Case{"/media/d", "a/b", false, "", ""}})
        EXPECT_EQ(RemoteLocalListing::databaseFolder(c.drive, c.account, c.dedup, c.device), QLatin1String(c.expected))
            << c.drive << " " << c.account << " " << c.device;
}
