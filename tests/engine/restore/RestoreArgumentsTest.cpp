// The restore argument table for each kind of account and restore.
#include "tests/engine/restore/RestoreTestSupport.h"

#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "common/account/QuarvelEngineSecretFiles.h"
#include "common/platform/ZPLocalizedString.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString key(const char *option)
{
    return QuarvelEngineArgumentKeys::keyForArgument(QString::fromLatin1(option));
}

struct TableCase {
    const char *name;
    int serverType;
    int operationType;
    QString computer;
    QString location;
    QString executableKey;
    QStringList options; // option texts whose keys the table holds, besides the common ones
};

void PrintTo(const TableCase &c, std::ostream *out)
{
    *out << c.name;
}

class RestoreTable : public testing::TestWithParam<TableCase> {};

const QStringList kCommon{"cluPath", "restoreLocation", "--port=", "--xml-output"};
const QStringList kAccount{"--relative",   "--add-progress", "--encode",
                           "--pvt-key=%@", "--temp=%@",      "--password-file=%@"};
const QStringList kRsync{"--progress", "-v", "-t", "--compress", "--block-size=30720", "--bwlimit=%.0f"};
const QStringList kLocal{"--no-versions", "--def-local=%d",      "--enc-opt",
                         "--portable",    "--portable-dest=%@/", "--mask-name"};

} // namespace

TEST_P(RestoreTable, HoldsTheEntriesOfItsKind)
{
    const TableCase &c = GetParam();
    RunnerBundle world;
    QuarvelUserData user;
    user.setUserName(QStringLiteral("Carol"));
    user.setLoggedUserName(QStringLiteral("Carol"));
    user.setVornServerIP(QStringLiteral("storage.example"));
    user.setPort(QStringLiteral("--port=443"));
    user.setEncodedPwd(QStringLiteral("ENCODED-PW"));
    user.setEncodedPrivKey(QStringLiteral("ENCODED-KEY"));
    user.setMpcName(c.computer);
    user.setDeviceID(QStringLiteral("DEV1"));
    user.setIsDefaultKeyAccount(true);
    QuarvelOperationDataModel data;
    data.setOperationType(c.operationType);
    data.setServerType(c.serverType);
    data.setRestoreDestinationPath(QStringLiteral("/Users/a/Out"));
    data.setDestinationForEngine(c.operationType == 3 ? QStringLiteral("/disk/QuarvelLocal/carol")
                                                      : QStringLiteral("/"));
    const QString folder = world.bundle.root() + QStringLiteral("/Operation/Restore/");
    writeTextFile(folder + QStringLiteral("ZPThrottle"), "100");
    QuarvelEngineSecretFiles secrets(world.bundle.root());

    QuarvelRestoreEngineArguments::Inputs inputs;
    inputs.user = &user;
    inputs.data = &data;
    inputs.operationFolder = folder;
    inputs.throttleFile = folder + QStringLiteral("ZPThrottle");
    inputs.proxyArgument = QStringLiteral("--proxy=");
    inputs.secrets = &secrets;
    const QMap<QString, QString> table = QuarvelRestoreEngineArguments::restoreTable(inputs);

    QSet<QString> expected;
    for (const QStringList &group : {kCommon, c.options})
        for (const QString &option : group)
            expected.insert(QuarvelEngineArgumentKeys::keyForArgument(option));
    const QList<QString> keys = table.keys();
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()), expected);
    EXPECT_EQ(table.value(key("restoreLocation")), c.location);
    EXPECT_EQ(table.value(key("cluPath")), ZPLocalizedString(c.executableKey));
    EXPECT_EQ(table.value(key("--port=")), QStringLiteral("--port=443"));
    if (table.contains(key("--chk-cancel=%@"))) {
        EXPECT_EQ(table.value(key("--chk-cancel=%@")),
                  QStringLiteral("--chk-cancel=") + folder + "intCancel");
    }
    if (table.contains(key("--temp=%@"))) {
        EXPECT_EQ(table.value(key("--temp=%@")), QStringLiteral("--temp=") + folder + "Temp");
    }
    if (table.contains(key("--portable-dest=%@/"))) {
        EXPECT_EQ(table.value(key("--portable-dest=%@/")),
                  QStringLiteral("--portable-dest=/disk/QuarvelLocal/carol/"));
    }
    if (table.contains(key("--def-local=%d"))) {
        EXPECT_EQ(table.value(key("--def-local=%d")), QStringLiteral("--def-local=1"));
    }
    if (table.contains(key("--bwlimit=%.0f"))) {
        EXPECT_EQ(table.value(key("--bwlimit=%.0f")), QStringLiteral("--bwlimit=32765"));
    }
    if (table.contains(key("--device-id=%@"))) {
        EXPECT_EQ(table.value(key("--device-id=%@")), QStringLiteral("--device-id=DEV1"));
    }

    // Secrets travel in owner-only files; their values are nowhere in the table.
    for (const QString &value : table)
        EXPECT_FALSE(value.contains(QLatin1String("ENCODED"))) << qPrintable(value);
    if (table.contains(key("--password-file=%@"))) {
        const QString file = table.value(key("--password-file=%@")).mid(int(qstrlen("--password-file=")));
        EXPECT_EQ(contentOf(file), QByteArray("ENCODED-PW"));
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    // The SSL-free copy differs in the port alone.
    QMap<QString, QString> plain = QuarvelRestoreEngineArguments::withPlainRsyncPort(table);
    EXPECT_EQ(plain.take(key("--port=")), QStringLiteral("--port=65368"));
    QMap<QString, QString> rest = table;
    rest.remove(key("--port="));
    EXPECT_EQ(plain, rest);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RestoreTable,
    testing::Values(
        TableCase{"StorageOnline", 0, 2, "Mac", "/Users/a/Out", "ExecuterPathVorn",
                  kAccount + QStringList{"--chk-cancel=%@"}},
        TableCase{"DedupOnline", 1, 2, "Mac", "/Users/a/Out/Mac/", "ExecuterPathDedupVorn",
                  kAccount + QStringList{"--chk-cancel=%@", "--device-id=%@", "--type"}},
        TableCase{"RsyncOnlineWithoutComputer", 3, 2, "", "/Users/a/Out/Carol/", "ExecuterPathDedupVorn",
                  kRsync + QStringList{"--chk-cancel=%@", "--device-id=%@", "--type"}},
        TableCase{"RsyncOnline", 3, 2, "Mac", "/Users/a/Out/Mac/", "ExecuterPathDedupVorn",
                  kRsync + QStringList{"--chk-cancel=%@", "--device-id=%@", "--type"}},
        TableCase{"StorageLocal", 0, 3, "Mac", "/Users/a/Out", "ExecuterPathVorn", kAccount + kLocal},
        TableCase{"DedupLocal", 2, 3, "Mac", "/Users/a/Out/Mac/", "ExecuterPathDedupVorn",
                  kAccount + kLocal + QStringList{"--device-id=%@"}}),
    [](const testing::TestParamInfo<TableCase> &info) { return std::string(info.param.name); });

TEST(RestoreArguments, ProxyTargetAndRsyncCommandLine)
{
    RunnerBundle world;
    QuarvelUserData user;
    user.setUserName(QStringLiteral("Carol"));
    user.setVornServerIP(QStringLiteral("storage.example"));
    user.setPort(QStringLiteral("--port=43720"));
    user.setPassword(QStringLiteral("plain secret"));
    QuarvelOperationDataModel data;
    data.setOperationType(2);
    data.setServerType(3);
    data.setRestoreDestinationPath(QStringLiteral("/Out"));
    QuarvelRestoreEngineArguments::Inputs inputs;
    inputs.user = &user;
    inputs.data = &data;
    inputs.operationFolder = world.bundle.root() + QStringLiteral("/Operation/Restore/");
    inputs.proxyArgument = QStringLiteral("--proxy=http://127.0.0.1:3128");
    const QMap<QString, QString> table = QuarvelRestoreEngineArguments::restoreTable(inputs);
    EXPECT_EQ(table.value(key("proxy")), QStringLiteral("--proxy=http://127.0.0.1:3128"));
    // No throttle file: no limit.
    EXPECT_EQ(table.value(key("--bwlimit=%.0f")), QStringLiteral("--bwlimit=0"));
    EXPECT_EQ(QuarvelRestoreEngineArguments::userAtServer(user),
              QStringLiteral("carol@storage.example::home"));

    const QStringList rsync = rsyncClientArguments(table, QStringLiteral("/op/File_0"),
                                                   QStringLiteral("Carol@localhost::zephane/"));
    EXPECT_EQ(rsync, QStringList({"--progress", "-v", "-t", "--compress", "--block-size=30720", "--bwlimit=0",
                                  "--files-from=/op/File_0", "--port=43720", "Carol@localhost::zephane/",
                                  "/Out/Carol/"}));
    for (const QString &argument : rsync)
        EXPECT_FALSE(argument.contains(QLatin1String("secret")));
}
