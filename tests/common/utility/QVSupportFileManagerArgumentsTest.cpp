#include "tests/support/SignedOutAccount.h"
#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/account/ZPUtility.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

const QString P = "--port=8443";
const QString T = "alice@127.0.0.1::home/";
const QString Ts = "alice@127.0.0.1::home";
const QString R = "alice@127.0.0.1::zephane";
const QString kPassword = "QVE1c2VjcmV0LXBhc3N3b3Jk";
const QString kKey = "QVE1c2VjcmV0LWtleQ==";

QVariantMap allDetails()
{
    return {{"proxyargument", "--proxy=127.0.0.1:3128"},
            {"nickname", "Desk"},
            {"deviceid", "DEV"},
            {"version", "12.1"},
            {"location", "Home"},
            {"cluPath", "/usr/bin/qvornutil"},
            {"poratbleDest", "/media/Drive"},
            {"output", "/tmp/o"},
            {"error", "/tmp/e"},
            {"server-root", "/srv"},
            {"filesfrom", "/tmp/list"},
            {"filepath", "/Documents"},
            {"enddate", "2024-01-01"},
            {"root", "/Docs"},
            {"serachkey", "report"},
            {"folderVersion", 3},
            {"rowid", 10},
            {"flrowid", "20"}};
}

class QVSupportFileManagerArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        User *user = User::sharedUser();
        user->setUserName("Alice");
        user->setVornServerIP("127.0.0.1");
        user->setPort(P);
        user->setEncodedPwd(kPassword);
        user->setEncodedPvtKey(kKey);
        user->setISDefaultKey(true);
        user->setIsNewDBVornUser(false);
        ASSERT_TRUE(
            PropertyList::write(bundle.pathForKey("RootMachineInfoPath"), QVariantMap{{"machineId", "MID"}}));
    }
    void TearDown() override { QDir(QVSupportFileManager::secretFolderPath()).removeRecursively(); }

    // The list with the secret files' paths replaced by "@", after checking what they hold.
    QStringList build(int type, const QVariantMap &details, bool withKey = false)
    {
        QStringList list = QVSupportFileManager::idFileManager()->getArgumentsForOperationType(
            type, false, details, withKey);
        for (QString &argument : list) {
            for (const auto &[option, value] : {std::pair{QString("--password-file="), kPassword},
                                                std::pair{QString("--pvt-key="), kKey}}) {
                if (!argument.startsWith(option))
                    continue;
                const QString path = argument.mid(option.size());
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
                EXPECT_EQ(QString::fromUtf8(file.readAll()), value);
                EXPECT_EQ(QFileInfo(path).absolutePath(), QVSupportFileManager::secretFolderPath());
                argument = option + "@";
            }
        }
        return list;
    }

    SignedOutAccount account;
    TestBundle bundle{MainBundle::Application::Windowed};
};

const QStringList kHead = {"--encode", "--password-file=@", "--xml-output", "--proxy=127.0.0.1:3128"};

struct Case {
    int type;
    bool dedup;
    QStringList tail;
};

} // namespace

TEST_F(QVSupportFileManagerArguments, EveryOperationTypeAsTheEngineExpectsIt)
{
    const QList<Case> cases = {
        {0, false, {"--list-device", P, T}},
        {1,
         false,
         {"--nick-update", "--nick-name=Desk", "--device-id=DEV", "--os=12.1", "--location=Earth", P, T}},
        {2, false, {"--db-type", P, T}},
        {4, false, {"--get-quota", "--timeout=900", P, T}},
        {5, false, {"--quota-fromfile", "--timeout=900", P, T}},
        {6, false, {"--moveto-original", "--no-relative", "--timeout=900", "--files-from=/tmp/list", P, T}},
        {6,
         true,
         {"--moveto-original", "--no-relative", "--timeout=900", "--device-id=DEV", "--files-from=/tmp/list",
          P, T}},
        {7, false, {"--auth-list", "--device-id=DEV", P, T + "/Documents"}},
        {8, false, {"--auth-list", "--trash", "--device-id=DEV", P, T + "/Documents"}},
        {9,
         false,
         {"--timeout=900", "--snap-shot2", "--snapshot-sdate=0", "--snapshot-edate=2024-01-01",
          "--device-id=DEV", P, T + "/Documents"}},
        {10, false, {"--timeout=900", "--auth-list2", P, T + "/Documents"}},
        {11,
         false,
         {"--create-bucket", "--timeout=900", "--nick-name=Desk", "--uid=MID", "--os=12.1", "--location=Home",
          "--bucket-type=D", P, T}},
        {12,
         false,
         {"--link-bucket", "--nick-name=Desk", "--uid=MID", "--device-id=0r4tDEV6m9p", "--os=12.1",
          "--location=Home", "--bucket-type=D", P, T}},
        {13, false, {"--trf-uprate", P, T}},
        {14, false, {"--timeout=900", "--search", P, T + "/Docsreport"}},
        {15, false, {"--timeout=900", "--search", "--file", "--prv-versions=3", P, T + "/Docsreport"}},
        {16, false, {"--timeout=900", "--search", "--trash", P, T + "/Docsreport"}},
        {17,
         false,
         {"--timeout=900", "--file", "--search", "--rowid=10", "--limit=1000", P, Ts + "/Docsreport"}},
        {17,
         true,
         {"--timeout=900", "--file", "--search", "--fld-rowid=20", "--rowid=10", "--limit=1000",
          "--device-id=DEV", P, Ts + "/Docsreport"}},
        {18,
         false,
         {"--timeout=900", "--file", "--search", "--trash", "--fld-rowid=20", "--rowid=10", "--limit=1000",
          "--device-id=DEV", P, Ts + "/Docsreport"}},
        {19, false, {"-v", "--get-size", "--timeout=900", P, Ts + "/Documents"}},
        {19, true, {"-v", "--get-size", "--timeout=900", "--device-id=DEV", P, Ts + "/Documents"}},
        {20,
         false,
         {"--timeout=900", "--snap-shot2", "--snapshot-sdate=0", "--snapshot-edate=2024-01-01",
          "--folder-size", "--device-id=DEV", P, Ts + "/Documents"}},
        {21,
         false,
         {"--delete-items", "--no-relative", "--timeout=900", "--files-from=/tmp/list", P,
          T + "/media/Drive"}},
        {21, true, {"--delete-items", "--device-id=DEV", "--files-from=/tmp/list", P, T + "/media/Drive"}},
        {22, false, {"--deletefrom-trash", "--timeout=900", "--files-from=/tmp/list", P, T + "/media/Drive"}},
        {22, true, {"--empty-trash", "--timeout=900", "--device-id=DEV", "--files-from=/tmp/list", P, T}},
        {23, false, {"-v", "--rename2", "--timeout=90", "--files-from=/tmp/list", P, R}},
        {23, true, {"-v", "--rename2", "--timeout=90", "--device-id=DEV", "--files-from=/tmp/list", P, R}},
        {24,
         false,
         {"--version-info", "--no-relative", "--timeout=900", "--device-id=DEV", P, Ts + "/Documents"}},
        {25,
         false,
         {"--version-info", "--no-relative", "--timeout=900", "--trash", "--device-id=DEV", P,
          Ts + "/Documents"}},
        {26, false, {"--version-info", "--no-relative", "--timeout=900", P, T + "/Documents"}},
        {27, false, {"--version-info", "--no-relative", "--timeout=900", "--trash", P, Ts + "/Documents"}},
    };
    for (const Case &c : cases) {
        ZPUtility::setUserTypeWithDedupState(c.dedup);
        EXPECT_EQ(build(c.type, allDetails()), kHead + c.tail)
            << "type " << c.type << (c.dedup ? " dedup" : "");
    }
}

TEST_F(QVSupportFileManagerArguments, EmptyTrashOfAStandardAccountOnTheNewDatabase)
{
    User::sharedUser()->setIsNewDBVornUser(true);
    EXPECT_EQ(build(22, allDetails()),
              kHead + QStringList({"--empty-trash", "--timeout=900", "--files-from=/tmp/list", P, T}));
}

TEST_F(QVSupportFileManagerArguments, ReindexingAShippedDriveStartsWithTheProgram)
{
    const QStringList front = {"/usr/bin/qvornutil",           "--drovikdb-recreate", "--user=alice",
                               "--portable-dest=/media/Drive", "--o=/tmp/o",          "--e=/tmp/e"};
    ZPUtility::setUserTypeWithDedupState(false);
    EXPECT_EQ(build(3, allDetails()), front + kHead);
    ZPUtility::setUserTypeWithDedupState(true);
    EXPECT_EQ(build(3, allDetails()), front + QStringList{"--server-root=/srv"} + kHead);
    // The engine's form for an account it names, read through pipes: no files, no head.
    EXPECT_EQ(QVSupportFileManager::reindexArguments(
                  "Dan", {{"cluPath", "/bin/q"}, {"poratbleDest", "/d"}, {"server-root", "dev"}}, true),
              (QStringList{"/bin/q", "--drovikdb-recreate", "--user=dan", "--portable-dest=/d",
                           "--server-root=dev"}));
}

TEST_F(QVSupportFileManagerArguments, HeadAloneForUnknownTypesAndOptionalParts)
{
    for (int type : {29, 100, -1, INT_MIN})
        EXPECT_EQ(build(type, allDetails()), kHead) << type;
    EXPECT_EQ(build(2, {}),
              (QStringList{"--encode", "--password-file=@", "--xml-output", "--db-type", P, T}));
    EXPECT_EQ(build(2, allDetails(), true),
              (QStringList{"--encode", "--password-file=@", "--xml-output", "--pvt-key=@",
                           "--proxy=127.0.0.1:3128", "--db-type", P, T}));
}

TEST_F(QVSupportFileManagerArguments, FallbackFormsWhenDetailsAreMissing)
{
    ZPUtility::setUserTypeWithDedupState(false);
    QVariantMap details = allDetails();
    details.remove("deviceid");
    EXPECT_EQ(build(8, details), kHead + QStringList({"--auth-list", "--trash", P, T + "/Documents"}));
    EXPECT_EQ(build(7, details), kHead + QStringList({"--auth-list", "--device-id=", P, T + "/Documents"}));

    // A standard account's trash page names neither a folder row nor a device: both still go.
    details = allDetails();
    details.remove("flrowid");
    details.remove("deviceid");
    EXPECT_EQ(build(18, details),
              kHead + QStringList({"--timeout=900", "--file", "--search", "--trash", "--fld-rowid=0",
                                   "--rowid=10", "--limit=1000", "--device-id=", P, Ts + "/Docsreport"}));
    details = allDetails();
    details.remove("serachkey");
    EXPECT_EQ(build(18, details), kHead + QStringList({"--timeout=900", "--file", "--search", "--trash",
                                                       "--rowid=10", "--limit=1000", P, Ts}));
    details = allDetails();
    details.remove("root");
    EXPECT_EQ(build(18, details), kHead + QStringList({"--timeout=900", "--file", "--search", "--trash",
                                                       "--rowid=10", "--limit=1000", P, Ts}));

    // Without a port or a server every element is still a string.
    User::sharedUser()->setPort(QString());
    for (const QString &argument : build(0, {}))
        EXPECT_FALSE(argument.isNull());
}

TEST_F(QVSupportFileManagerArguments, VersionsOnALocalDriveUseTheDefaultKeyOnlyWithAgreeingCheckFiles)
{
    const QStringList withDefault = {"--version-info",
                                     "--no-relative",
                                     "--enc-opt",
                                     "--mask-name",
                                     "--portable",
                                     "--def-local=1",
                                     "--portable-dest=/media/Drive",
                                     "--timeout=900",
                                     P,
                                     Ts + "/media/Drive/Documents"};
    QStringList without = withDefault;
    without.removeAt(5);
    EXPECT_EQ(build(28, allDetails()), kHead + without);

    // The check files of the stored key, written at sign-in and at the check.
    const auto file = [](const char *key) {
        return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), {"Alice"}));
    };
    QDir().mkpath(file("UserFolder"));
    for (const auto &[path, text] : {std::pair{file("EncKeyPath") + "ENCL.chk", QString("digest")},
                                     std::pair{file("EncKeyPath") + "ENCLTEMP.chk", QString("digest")},
                                     std::pair{file("UserFolder") + "/Alice.chk", QString("name")},
                                     std::pair{file("UserFolder") + "/Alicetemp.chk", QString("name")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    EXPECT_EQ(build(28, allDetails()), kHead + withDefault);
    User::sharedUser()->setISDefaultKey(false);
    QStringList notDefault = withDefault;
    notDefault[5] = "--def-local=0";
    EXPECT_EQ(build(28, allDetails()), kHead + notDefault);
}

TEST_F(QVSupportFileManagerArguments, SecretsTravelInOwnerOnlyFilesThatTheCallerRemoves)
{
    const QStringList list =
        QVSupportFileManager::idFileManager()->getArgumentsForOperationType(4, false, allDetails(), true);
    for (const QString &argument : list) {
        EXPECT_FALSE(argument.contains(kPassword));
        EXPECT_FALSE(argument.contains(kKey));
    }
    const QString folder = QVSupportFileManager::secretFolderPath();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    for (const QFileInfo &file : files) {
        ASSERT_EQ(::lstat(QFile::encodeName(file.absoluteFilePath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Each run has its own files; removing one run's leaves the other's.
    const QStringList second =
        QVSupportFileManager::idFileManager()->getArgumentsForOperationType(4, false, allDetails(), false);
    QVSupportFileManager::removeSecretFiles(list);
    EXPECT_EQ(QDir(folder).entryInfoList(QDir::Files).size(), 1);
    QVSupportFileManager::removeSecretFiles(second);
    EXPECT_TRUE(QDir(folder).entryInfoList(QDir::Files).isEmpty());

    // Only files inside the secrets folder are ever removed.
    const QString other = bundle.root() + "/keep.txt";
    QFile(other).open(QIODevice::WriteOnly);
    QVSupportFileManager::removeSecretFiles({"--password-file=" + other});
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(QVSupportFileManagerArguments, APlantedSecretsFolderIsNotUsed)
{
    const QString folder = QVSupportFileManager::secretFolderPath();
    QDir().mkpath(bundle.root() + "/elsewhere");
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ASSERT_TRUE(QFile::link(bundle.root() + "/elsewhere", folder));
    const QStringList list =
        QVSupportFileManager::idFileManager()->getArgumentsForOperationType(4, false, {}, true);
    EXPECT_TRUE(list.contains("--password-file="));
    EXPECT_TRUE(QDir(bundle.root() + "/elsewhere").isEmpty());
    QFile::remove(folder);
}
