#include "tests/engine/runner/RunnerTestSupport.h"

#include "engine/foundation/UserDS.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelLinkOperationHandler.h"
#include "engine/runner/QuarvelOperationFolder.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

QMap<QString, QString> backupTable()
{
    return {
        {key("cluPath"), QStringLiteral("/opt/qvornutil")},
        {key("--relative"), QStringLiteral("--relative")},
        {key("--add-progress"), QStringLiteral("--add-progress")},
        {key("--xml-output"), QStringLiteral("--xml-output")},
        {key("--encode"), QStringLiteral("--encode")},
        {key("--timeout=%d"), QStringLiteral("--timeout=900")},
        {key("--bw-file=%@"), QStringLiteral("--bw-file=/op/ZPThrottle")},
        {key("--pvt-key=%@"), QStringLiteral("--pvt-key=/secrets/key")},
        {key("--password-file=%@"), QStringLiteral("--password-file=/secrets/password")},
        {key("--def-local=%d"), QStringLiteral("--def-local=0")},
        {key("--temp=%@"), QStringLiteral("--temp=/op")},
        {key("/"), QStringLiteral("/")},
        {key("--chk-cancel=%@"), QStringLiteral("--chk-cancel=/op/intCancel")},
        {key("--nick-name=%@"), QStringLiteral("--nick-name=Mac")},
        {key("--device-id=%@"), QStringLiteral("--device-id=DEV")},
        {key("--seekid"), QStringLiteral("--seekid")},
        {key("--no-versions"), QStringLiteral("--no-versions")},
        {key("proxy"), QStringLiteral("--proxy=127.0.0.1:3128")},
        {key("--port="), QStringLiteral("--port=443")},
        {key("userAtServer"), QStringLiteral("carol@storage.example.com::home/Mac")},
    };
}

QMap<QString, QString> restoreTable()
{
    return {
        {key("cluPath"), QStringLiteral("/opt/qvornutil")},
        {key("--relative"), QStringLiteral("--relative")},
        {key("--xml-output"), QStringLiteral("--xml-output")},
        {key("--encode"), QStringLiteral("--encode")},
        {key("--password-file=%@"), QStringLiteral("--password-file=/secrets/password")},
        {key("--def-local=%d"), QStringLiteral("--def-local=1")},
        {key("--type"), QStringLiteral("--type")},
        {key("--port="), QStringLiteral("--port=443")},
        {key("restoreLocation"), QStringLiteral("/restore/into")},
    };
}

struct Arguments : testing::Test {
    RunnerBundle world;
    FakeManager manager;
    std::unique_ptr<QuarvelCoreOperationEnginesController> pool;
    QString folder;

    void SetUp() override
    {
        folder = world.bundle.root() + QStringLiteral("/Operation/Backup/");
        manager.user->setUserName(QStringLiteral("Carol"));
        manager.user->setVornServerIP(QStringLiteral("storage.example.com"));
        manager.user->setLoggedUserName(QStringLiteral("Carol"));
        manager.userAtServer = QStringLiteral("carol@storage.example.com::home");
    }
    void makeFor(qint32 type, qint32 detailed, const QMap<QString, QString> &table)
    {
        manager.data->setOperationType(type);
        manager.data->setOperationDetailedType(detailed);
        pool = makePool(manager, folder, 2, table);
    }
    QString list(qint64 index) const { return folder + QStringLiteral("File_%1").arg(index); }
};

// The options between the four leading elements and the trailing positional ones.
QSet<QString> middle(const QStringList &arguments, int trailing)
{
    const QStringList part = arguments.mid(4, arguments.size() - 4 - trailing);
    return QSet<QString>(part.cbegin(), part.cend());
}
} // namespace

TEST_F(Arguments, BackupsEndWithPortAndTarget)
{
    makeFor(0, 0, backupTable());
    const QStringList arguments = pool->argumentsWithInputFileIndex(3);
    ASSERT_EQ(arguments.size(), 1 + 3 + 17 + 2);
    EXPECT_EQ(arguments.mid(0, 4),
              (QStringList{QStringLiteral("/opt/qvornutil"), QStringLiteral("--files-from=") + list(3),
                           QStringLiteral("--o=") + folder + QStringLiteral("OutData_3.txt"),
                           QStringLiteral("--e=") + folder + QStringLiteral("ErrorData_3.txt")}));
    EXPECT_EQ(arguments.at(21), "--port=443");
    EXPECT_EQ(arguments.at(22), "carol@storage.example.com::home/Mac");
    QSet<QString> expected;
    const QMap<QString, QString> table = backupTable();
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        if (it.key() != key("cluPath") && it.key() != key("--port=") && it.key() != key("userAtServer"))
            expected.insert(it.value());
    EXPECT_EQ(middle(arguments, 2), expected);
    // No secret text, only the files that hold them.
    for (const QString &argument : arguments)
        EXPECT_FALSE(argument.contains(QLatin1String("QVE1")));
}

TEST_F(Arguments, BackupVariantsDropTheirOptions)
{
    makeFor(0, 1, backupTable()); // network-drive set
    EXPECT_FALSE(pool->argumentsWithInputFileIndex(0).contains(QStringLiteral("--seekid")));

    makeFor(0, 0, backupTable());
    manager.data->setShouldEnumerateForOnlineBackup(true);
    EXPECT_FALSE(pool->argumentsWithInputFileIndex(0).contains(QStringLiteral("--seekid")));

    manager.data->setShouldEnumerateForOnlineBackup(false);
    makeFor(1, 8, backupTable()); // local backup
    EXPECT_TRUE(pool->argumentsWithInputFileIndex(0).contains(QStringLiteral("--def-local=0")));
    manager.validateChecksums = false;
    EXPECT_FALSE(pool->argumentsWithInputFileIndex(0).contains(QStringLiteral("--def-local=0")));
    EXPECT_TRUE(pool->argumentsWithInputFileIndex(0).contains(QStringLiteral("--seekid")));
}

namespace {
class WifiManager : public FakeManager {
public:
    FakeManager wifi;
    QuarvelEngineOperationManagerProtocol *webdavTransferManager() const override
    {
        return const_cast<FakeManager *>(&wifi);
    }
    QString wifdUredodTempDestination() const override
    {
        return QStringLiteral("/TempWifdUredodLocation/Mac");
    }
};
} // namespace

TEST_F(Arguments, SmallFileListsOfAWifiDeviceGoToItsTemporaryDestination)
{
    WifiManager wifi;
    wifi.user->setUserName(QStringLiteral("Carol"));
    wifi.user->setVornServerIP(QStringLiteral("storage.example.com"));
    wifi.data->setOperationType(1);
    wifi.data->setOperationDetailedType(9);
    QMap<QString, QString> table = backupTable();
    table.insert(key("--portable-dest=%@/"), QStringLiteral("--portable-dest=/media/drive/"));
    auto wifiPool = makePool(wifi, folder, 1, table);
    wifiPool->setTotalEnginefileLessThan3mbIndex(0);
    wifiPool->proceedForWifiWebdavBackupEnginesProcessWithEngineNumer(1);
    EXPECT_EQ(wifiPool->engineInputFileName(), "Wifi_File");
    const QStringList arguments = wifiPool->argumentsWithInputFileIndex(0);
    EXPECT_EQ(arguments.at(1), QStringLiteral("--files-from=") + folder + QStringLiteral("Wifi_File_0"));
    EXPECT_EQ(arguments.last(), "carol@storage.example.com::home/TempWifdUredodLocation/Mac");
    EXPECT_TRUE(arguments.contains(QStringLiteral("--portable-dest=/TempWifdUredodLocation/Mac/")));
    // The small-file engine reports to the Wi-Fi transfer manager, not to the operation's.
    EXPECT_TRUE(wifi.wifi.waitFor([&] { return !wifi.wifi.engineEnds().isEmpty(); }));
    EXPECT_TRUE(wifi.engineEnds().isEmpty());
}

TEST_F(Arguments, RestoresTakeTheirBaseFolderFromTheListOnce)
{
    makeFor(2, 2, restoreTable());
    writeTextFile(list(0), "/Users/c/docs\n/Users/c/docs/a.txt\n/Users/c/docs/b.txt");
    const QStringList arguments = pool->argumentsWithInputFileIndex(0);
    ASSERT_GE(arguments.size(), 3);
    EXPECT_EQ(arguments.mid(arguments.size() - 3),
              (QStringList{QStringLiteral("--port=443"),
                           QStringLiteral("carol@storage.example.com::home//Users/c/docs/"),
                           QStringLiteral("/restore/into")}));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--relative")));
    EXPECT_EQ(readTextFile(list(0)), "/Users/c/docs/a.txt\n/Users/c/docs/b.txt");
    // A rebuild (the SSL relaunch) does not eat a file path.
    EXPECT_EQ(pool->argumentsWithInputFileIndex(0), arguments);
    EXPECT_EQ(readTextFile(list(0)), "/Users/c/docs/a.txt\n/Users/c/docs/b.txt");

    writeTextFile(list(1), QuarvelCoreOperationEnginesController::kRootMarker.toUtf8() + "\n/a.txt");
    const QStringList root = pool->argumentsWithInputFileIndex(1);
    EXPECT_EQ(root.at(root.size() - 2), "carol@storage.example.com::home//");
    EXPECT_TRUE(root.contains(QStringLiteral("--no-relative")));
    EXPECT_FALSE(root.contains(QStringLiteral("--relative")));
    EXPECT_EQ(readTextFile(list(1)), "/a.txt");

    writeTextFile(list(2), "");
    const QStringList empty = pool->argumentsWithInputFileIndex(2);
    EXPECT_EQ(empty.at(empty.size() - 2), "carol@storage.example.com::home//");
}

TEST_F(Arguments, TrashVersionAndLocalRestores)
{
    makeFor(2, 3, restoreTable());
    writeTextFile(list(0), "/d\n/d/x");
    QStringList arguments = pool->argumentsWithInputFileIndex(0);
    EXPECT_EQ(arguments.at(4), "--trash");

    makeFor(2, 7, restoreTable());
    manager.data->versionModel().setVersionRestoreType(1);
    writeTextFile(list(1), "x_ZPVER004");
    arguments = pool->argumentsWithInputFileIndex(1);
    EXPECT_NE(arguments.at(4), "--trash");
    EXPECT_TRUE(arguments.contains(QStringLiteral("--trash")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--no-relative")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("--relative")));
    EXPECT_EQ(arguments.at(arguments.size() - 2), "carol@storage.example.com::home/");
    EXPECT_EQ(readTextFile(list(1)), "x_ZPVER004") << "a version restore does not read its list";

    makeFor(3, 10, restoreTable());
    manager.data->versionModel().setVersionRestoreType(0);
    manager.data->setDestinationForEngine(QStringLiteral("/media/Drive/QuarvelLocal/carol"));
    manager.validateChecksums = false;
    writeTextFile(list(2), "/d\n/d/x");
    arguments = pool->argumentsWithInputFileIndex(2);
    EXPECT_EQ(arguments.at(arguments.size() - 2),
              "carol@storage.example.com::home/media/Drive/QuarvelLocal/carol//d/");
    EXPECT_FALSE(arguments.contains(QStringLiteral("--def-local=1")));
}

TEST_F(Arguments, RsyncRestoresUseTheZephaneModule)
{
    struct Case {
        bool ssl;
        QByteArray list;
        const char *source;
    };
    const Case cases[] = {
        {true, "/base\n/base/f\n*", "Carol@localhost::zephane"},
        {false, "/base\n/base/f\n*", "carol@storage.example.com::zephane/"},
        {true, "/base\n/base/f\n/remote/path", "Carol@localhost::zephane/remote/path"},
        {false, "/base\n/base/f\n/remote/path", "Carol@storage.example.com::zephane/remote/path"},
        // A snapshot restore names the snapshot's version after the module.
        {false, "/BackUp_nightly.3/docs\n/f\n*", "Carol@storage.example.com::zephane3"},
    };
    manager.data->setServerType(3);
    for (const Case &c : cases) {
        makeFor(2, 2, restoreTable());
        manager.user->setIsSSL(c.ssl);
        writeTextFile(list(0), c.list);
        const QStringList arguments = pool->argumentsWithInputFileIndex(0);
        EXPECT_EQ(arguments.at(arguments.size() - 2), c.source) << c.list.toStdString();
        EXPECT_FALSE(readTextFile(list(0)).contains(QLatin1Char('\n'))) << "first and last line taken off";
    }
    manager.user->setPassword(QStringLiteral("pw"));
    EXPECT_EQ(pool->getEnvironment(),
              (QMap<QString, QString>{{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
                                      {QStringLiteral("RSYNC_PASSWORD"), QStringLiteral("pw")}}));
}

TEST_F(Arguments, LinkRunsHaveThirteenElementsInTheirOrder)
{
    UserDS::userDsObject()->setUserType(AccountType::DedupDBFetch, QStringLiteral("Carol"));
    manager.user->setDeviceID(QStringLiteral("DEV7"));
    makeFor(0, 0, backupTable());
    pool->initializeLinkOperation();
    const QuarvelLinkOperationHandler *link = pool->linkOpHandler();
    ASSERT_NE(link, nullptr);
    QString linkFolder = QuarvelOperationFolder::runFolderForProfile(
        manager.profileName, QStringLiteral("Carol"), QStringLiteral("Link"));
    linkFolder.chop(1);
    ASSERT_FALSE(linkFolder.isEmpty());
    EXPECT_EQ(link->pathForOperationFolder(), linkFolder);
    EXPECT_EQ(link->getLinkProcessArguments(2),
              (QStringList{buildBinary(QStringLiteral("qvornutil-dedup")), QStringLiteral("--encode"),
                           QStringLiteral("--password-file=/secrets/password"),
                           QStringLiteral("--pvt-key=/secrets/key"), QStringLiteral("--xml-output"),
                           QStringLiteral("--device-id=DEV7"),
                           QStringLiteral("--files-from=") + linkFolder + QStringLiteral("/File_2"),
                           QStringLiteral("--create-link"),
                           QStringLiteral("--o=") + linkFolder + QStringLiteral("/OutData_2.txt"),
                           QStringLiteral("--e=") + linkFolder + QStringLiteral("/ErrorData_2.txt"),
                           QStringLiteral("--timeout=900"), QStringLiteral("--port=443"),
                           QStringLiteral("carol@storage.example.com::home/Mac")}));
}
