#include "tests/support/LocalZone.h"
#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/platform/PropertyList.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QStringList names(const QVariantList &entries, const char *key = "filePath")
{
    QStringList out;
    for (const QVariant &entry : entries)
        out.append(entry.toMap().value(key).toString());
    return out;
}

// Records of the older listing engine: "||"-separated, four "|" fields after "//".
const QString kPipeListing = "||//Documents|4096|Mon Jan 01 10:00:00 2024|40755"
                             "||//a.txt|12|Tue Jul 02 09:30:00 2024|100644"
                             "||//x|1|2|3|4"
                             "||no marker|1|2|3"
                             "||//.profile|7|Mon Jan 01 10:00:00 2024|100644"
                             "||//filelist.ldb|9|Mon Jan 01 10:00:00 2024|100644"
                             "||//Logs/x.idxlist|9|Mon Jan 01 10:00:00 2024|100644"
                             "||";

// A line of rsync's listing: permissions, size right-aligned to 11, time, name from column 43.
QString columnLine(const QString &permissions, const QString &size, const QString &name)
{
    return permissions + " " + size.rightJustified(11) + " 2024/03/04 05:06:07 " + name;
}

// Every case starts and ends with nobody signed in.
class ZPUtilityRemoteListing : public ::testing::Test {
protected:
    SignedOutAccount account;
};

} // namespace

TEST_F(ZPUtilityRemoteListing, PipeListingsAndTheCheckLists)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QVariantList entries = ZPUtility::collectServerFilesForUser(kPipeListing, "ignored");
    EXPECT_EQ(names(entries), QStringList({"Documents", "a.txt", ".profile"}));
    EXPECT_EQ(entries.at(1).toMap().value("fileSize").toString(), QString("12"));
    EXPECT_EQ(entries.at(1).toMap().value("fileModificationDate").toString(),
              QString("Tue Jul 02 09:30:00 2024"));
    EXPECT_TRUE(ZPUtility::isRemoteDirectory("/Documents"));
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/a.txt"));
    EXPECT_EQ(ZPUtility::remoteFileSize("/a.txt"), QString("12"));
    EXPECT_TRUE(ZPUtility::remoteFileSize("/nothing").isNull());
    EXPECT_TRUE(ZPUtility::serverFiles().isEmpty());
}

TEST_F(ZPUtilityRemoteListing, HiddenNamesFollowTheAccountSettingOnlyWhenTheFileExists)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    User::sharedUser()->setUserName("alice");
    const QString settings =
        QVSupportFileManager::idFileManager()->pathForApplicationFile(ApplicationFile::AppDefaultSettings);
    ASSERT_EQ(settings, bundle.pathForKey("AppDefaultSettings"));
    ASSERT_TRUE(
        PropertyList::write(settings, QVariantMap{{"alice", QVariantMap{{"ShowHiddenFilesKey", true}}}}));
    // Without the trailing blank the entry is not the setting: hidden names go.
    EXPECT_EQ(names(ZPUtility::collectServerFilesForUser(kPipeListing, "alice")),
              QStringList({"Documents", "a.txt"}));
    ASSERT_TRUE(
        PropertyList::write(settings, QVariantMap{{"alice", QVariantMap{{"ShowHiddenFilesKey ", true}}}}));
    EXPECT_EQ(names(ZPUtility::collectServerFilesForUser(kPipeListing, "alice")),
              QStringList({"Documents", "a.txt", ".profile"}));
    EXPECT_EQ(names(ZPUtility::parseOutput(kPipeListing), "FileName"),
              QStringList({"Documents", "a.txt", ".profile"}));
}

TEST_F(ZPUtilityRemoteListing, ParseOutputGivesLocalTimesAndKinds)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const LocalZone zone("UTC");
    const QVariantList entries = ZPUtility::parseOutput(kPipeListing);
    ASSERT_EQ(entries.size(), 3);
    const QVariantMap folder = entries.at(0).toMap();
    EXPECT_EQ(folder.value("FileType").toString(), QString("D"));
    EXPECT_EQ(folder.value("FileModificationDate").toString(),
              QString("2024/01/01 18:00:00")); // PST is UTC-8
    const QVariantMap file = entries.at(1).toMap();
    EXPECT_EQ(file.value("FileType").toString(), QString("F"));
    EXPECT_EQ(file.value("FileSize").toString(), QString("12"));
    EXPECT_EQ(file.value("FileModificationDate").toString(), QString("2024/07/02 16:30:00")); // PDT is UTC-7
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/Documents")); // the check lists are not touched
}

TEST_F(ZPUtilityRemoteListing, StorageEngineListing)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString text = "[d][0][1][2024-01-01 10:00:00][Documents]\n"
                         "\n"
                         "[-][123][2][2024-01-02 11:00:00][odd]name.txt]\n"
                         "[-][5][1][2024-01-01 10:00:00][.hidden]\n"
                         "[-][5][1][2024-01-01 10:00:00][x.idxlist]\n"
                         "[l][5][1][2024-01-01 10:00:00][link]\n"
                         "[d][0][1][2024-01-01 10:00:00][/Photos/2020]\n"
                         "[-][1][1]\n";
    const QVariantList entries = ZPUtility::collectVornServerFiles("/Work", text);
    EXPECT_EQ(names(entries), QStringList({"Documents", "odd]name.txt", "Photos"}));
    const QVariantMap file = entries.at(1).toMap();
    EXPECT_EQ(file.value("fileSize").toString(), QString("123"));
    EXPECT_EQ(file.value("Version").toString(), QString("2"));
    EXPECT_EQ(file.value("fileModificationDate").toString(), QString("2024-01-02 11:00:00"));
    EXPECT_FALSE(entries.at(0).toMap().contains("fileSize"));
    EXPECT_TRUE(ZPUtility::isRemoteDirectory("/Work/Documents"));
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/Work/odd]name.txt"));
    EXPECT_EQ(ZPUtility::remoteFileSize("/Work/odd]name.txt"), QString("123"));
}

TEST_F(ZPUtilityRemoteListing, RsyncColumnListingFromAFile)
{
    TestBundle bundle(MainBundle::Application::Windowed);
    const QString file = bundle.root() + "/listing.plist";
    ASSERT_TRUE(PropertyList::write(
        file, QVariantList{columnLine("drwxr-xr-x", "4,096", "Documents"),
                           columnLine("-rw-r--r--", "1,234", "my  report.txt"),
                           columnLine("-rw-r--r--", "10", ".hidden"), columnLine("lrwxrwxrwx", "10", "link"),
                           "drwxr-xr-x short", "lrwxrwxrwx 1 x -> \"/BackUp_nightly.20240101_MAC\""}));
    const QVariantList entries = ZPUtility::collectServerFilesInFileIsSnapshotEnabled("/", file, false);
    EXPECT_EQ(names(entries), QStringList({"Documents", "my  report.txt", "BackUp_nightly.20240101_MAC"}));
    const QVariantMap report = entries.at(1).toMap();
    EXPECT_EQ(report.value("fileModificationDate").toString(), QString("2024/03/04 05:06:07"));
    EXPECT_EQ(report.value("fileSize").toString(), QString("      1,234 "));
    EXPECT_EQ(entries.at(2).toMap().value("fileSize").toString(), QString(" "));
    EXPECT_TRUE(ZPUtility::isRemoteDirectory("/Documents"));
    EXPECT_TRUE(ZPUtility::isRemoteDirectory("/BackUp_nightly.20240101_MAC"));
    EXPECT_EQ(ZPUtility::remoteFileSize("/my  report.txt"), QString("       1,234 "));
}

TEST_F(ZPUtilityRemoteListing, LineSplitters)
{
    TestBundle bundle(MainBundle::Application::Engine);
    QString size, path, date, version, permission, untouched = "kept";
    ZPUtility::parsedEntriesForOutputInfoSearch1("[2024-01-01][123][3][x][my]file.txt]", &size, &path, &date,
                                                 &version);
    EXPECT_EQ(date, QString("2024-01-01"));
    EXPECT_EQ(size, QString("123"));
    EXPECT_EQ(version, QString("3"));
    EXPECT_EQ(path, QString("my]file.txt"));
    ZPUtility::parsedEntriesForOutputInfoSearch1("[a][b][c]", &size, nullptr, nullptr, nullptr);
    EXPECT_EQ(size, QString("123")); // too few fields: nothing set

    ZPUtility::
        parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
            "[-rw-r--r--][77][4][2024-02-02][x][/Docs/v.txt]", &size, &path, &date, &version, &permission,
            &untouched, true);
    EXPECT_EQ(permission, QString("-rw-r--r--"));
    EXPECT_EQ(size, QString("77"));
    EXPECT_EQ(version, QString("4"));
    EXPECT_EQ(date, QString("2024-02-02"));
    EXPECT_EQ(path, QString("/Docs/v.txt"));
    EXPECT_EQ(untouched, QString("kept"));
    EXPECT_EQ(ZPUtility::remoteFileSize("/Docs/v.txt"), QString("77"));
    ZPUtility::
        parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDateVersion1FilePermissionVersion2ForVornUser(
            "[drwx][0][2024-03-03][/Docs]", &size, &path, &date, nullptr, nullptr, nullptr, false);
    EXPECT_EQ(date, QString("2024-03-03"));
    EXPECT_EQ(path, QString("/Docs"));

    ZPUtility::parsedEntriesForOutputInfoSearchFileSizeFilePathFileModifiedDate(
        "-rw-r--r--   1234 2024/01/01 10:00:00 my  file.txt", &size, &path, &date);
    EXPECT_EQ(size, QString("1234"));
    EXPECT_EQ(date, QString("2024/01/01"));
    EXPECT_EQ(path, QString("my  file.txt"));
    ZPUtility::parsedEntriesForInfo("-rw-r--r--   99 2024/01/01 10:00:00 a  b", &size, &path);
    EXPECT_EQ(size, QString("99"));
    EXPECT_EQ(path, QString("a  b"));

    QString failed = "none";
    ZPUtility::parseError("[ERR][x][/Docs/failed.txt][y][z]", &failed);
    EXPECT_EQ(failed, QString("/Docs/failed.txt"));
    failed = "none";
    ZPUtility::parseError("no brackets here", &failed);
    EXPECT_EQ(failed, QString("none"));

    EXPECT_EQ(ZPUtility::LocateCharecter("abc/def", '/'), 3);
    EXPECT_EQ(ZPUtility::LocateCharecter("abc", '/'), -1);
    EXPECT_EQ(ZPUtility::LocateCharecter("", '/'), -1);
}

TEST_F(ZPUtilityRemoteListing, FileNamesInEngineOutput)
{
    {
        TestBundle bundle(MainBundle::Application::Engine);
        EXPECT_EQ(ZPUtility::getVornOutFileName("IOERROR [/Docs/a.txt], : failed"), QString("[/Docs/a.txt]"));
        EXPECT_EQ(ZPUtility::getVornOutFileName("failed \"/Docs/b.txt\" here"), QString("\"/Docs/b.txt\""));
        EXPECT_EQ(ZPUtility::getVornOutFileName("nothing named"), QString(""));
    }
    TestBundle windowed(MainBundle::Application::Windowed);
    EXPECT_EQ(ZPUtility::getVornOutFileName("error at /Users/alice/report.pdf now"),
              QString("/Users/alice/report.pdf"));
    // Long names once made the pattern try every split of words and spaces and give up empty.
    const QString longName(24, QLatin1Char('a'));
    const QString longFolder = QString(200, QLatin1Char('b')) + QStringLiteral(" c");
    const std::pair<QString, QString> cases[] = {
        {"failed /" + longName + "!", "/" + longName},
        {"failed /" + longName + " " + longName + ".txt!", "/" + longName + " " + longName + ".txt"},
        {"at /" + longFolder + "/" + longName + ".pdf now", "/" + longFolder + "/" + longName + ".pdf"},
        {"at /Docs/" + QString(5000, QLatin1Char('d')) + "/", "/Docs/" + QString(5000, QLatin1Char('d'))},
        {"at /ab/cd/ end", "/ab/cd"},
    };
    for (const auto &[line, name] : cases)
        EXPECT_EQ(ZPUtility::getVornOutFileName(line), name) << line.left(80).toStdString();
}

TEST_F(ZPUtilityRemoteListing, SnapshotsAndRemoteNames)
{
    EXPECT_EQ(ZPUtility::snapshotVersion("BackUp_nightly.20240101_MAC"), QString("20240101"));
    EXPECT_EQ(ZPUtility::snapshotVersion("BackUp_nightly.7.3"), QString("7"));
    EXPECT_EQ(ZPUtility::snapshotVersion("Documents"), QString(""));
    EXPECT_EQ(ZPUtility::parentFolderAndFilePath("/Documents/a.txt"), QStringList({"", "/Documents/a.txt"}));
    EXPECT_EQ(ZPUtility::parentFolderAndFilePath("/BackUp_nightly.20240101_MAC/Docs/a_b.v2.txt"),
              QStringList({"20240101", "/Docs/a_b.v2.txt"}));

    QVariantList entries;
    for (const char *name : {"Docs", "Home_MAC", "BackUp_nightly.2", "Pics", "BackUp_nightly.1", "Work_MAC"})
        entries.append(QVariantMap{{"filePath", name}});
    QVariantList copy = entries;
    ZPUtility::moveSnapshotFoldersToTop(entries);
    EXPECT_EQ(names(entries),
              QStringList({"BackUp_nightly.2", "BackUp_nightly.1", "Home_MAC", "Work_MAC", "Docs", "Pics"}));
    EXPECT_EQ(names(ZPUtility::sortMacFoldersInSnapshots(copy)),
              QStringList({"Home_MAC", "Work_MAC", "Docs", "BackUp_nightly.2", "Pics", "BackUp_nightly.1"}));

    QStringList paths = {"a/../b", "a=b", "a.b", "x;y", "./x", "/ok/path", "dir/./x"};
    ZPUtility::filterUndeletableFiles(paths);
    EXPECT_EQ(paths, QStringList({"a.b", "/ok/path"}));
}

TEST_F(ZPUtilityRemoteListing, CheckListsExistOnlyOnceSomethingIsRecorded)
{
    ZPUtility::setRemoteSize("5", "/a");
    ZPUtility::setRemoteDirectoryState("directory", "/a");
    EXPECT_TRUE(ZPUtility::remoteFileSize("/a").isNull());
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/a"));

    ZPUtility::setDirNode("D", "0", "Folder", "/");
    ZPUtility::setDirNode("-rw", "42", "file", "/Folder");
    EXPECT_TRUE(ZPUtility::isRemoteDirectory("/Folder"));
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/Folder/file"));
    EXPECT_EQ(ZPUtility::remoteFileSize("/Folder/file"), QString("42"));
    ZPUtility::setRemoteSize("5", "/a");
    EXPECT_EQ(ZPUtility::remoteFileSize("/a"), QString("5"));
    for (const char *type : {"d", "0", "D", "drwx"}) {
        ZPUtility::setDirNode(type, "", "n", "/");
        EXPECT_TRUE(ZPUtility::isRemoteDirectory("/n")) << type;
    }
    ZPUtility::setDirNode("f", "", "n", "/");
    EXPECT_FALSE(ZPUtility::isRemoteDirectory("/n"));
}
