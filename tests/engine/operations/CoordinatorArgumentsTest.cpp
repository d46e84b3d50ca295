#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "common/account/QuarvelEngineSecretFiles.h"
#include "engine/operations/QuarvelBackupEngineArguments.h"
#include "engine/operations/QuarvelRestoreEngineArguments.h"
#include "engine/runner/QuarvelEngineArgumentKeys.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

using Table = QMap<QString, QString>;

class ArgumentTable : public ::testing::Test {
protected:
    ArgumentTable()
        : bundle(MainBundle::Application::Engine, {{"ExecuterPathVorn", "/opt/q/qvornutil"},
                                                   {"ExecuterPathDedupVorn", "/opt/q/qvornutil-dedup"}})
    {
        folder = bundle.root() + "/home/.local/share/Quarvel/carol/Operation/Backup/";
        throttle = folder + "ZPThrottle";
        QDir().mkpath(folder);
        secrets = std::make_unique<QuarvelEngineSecretFiles>(bundle.root() + "/secrets");
        user.setUserName("Carol");
        user.setLoggedUserName("Carol.Typed");
        user.setVornServerIP("storage.example");
        user.setPort("--port=443");
        user.setEncodedPwd("ENCODED-PW");
        user.setEncodedPrivKey("ENCODED-KEY");
        user.setMpcName("Mac");
        user.setDeviceID("dev-42");
        data.setDestinationForEngine("Mac");
    }

    Table build(const QString &proxy = "--proxy=")
    {
        QuarvelBackupEngineArguments::Inputs inputs;
        inputs.user = &user;
        inputs.data = &data;
        inputs.operationFolder = folder;
        inputs.throttleFile = throttle;
        inputs.proxyArgument = proxy;
        inputs.typeOfUser = [this](const QString &) { return AccountType(accountType); };
        inputs.secrets = secrets.get();
        return QuarvelBackupEngineArguments::backupTable(inputs);
    }
    QString passwordFile() const { return secrets->folder() + "/password"; }
    QString keyFile() const { return secrets->folder() + "/key"; }
    void writeThrottle(const QByteArray &value)
    {
        QFile file(throttle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(value);
    }

    TestBundle bundle;
    QString folder;
    QString throttle;
    std::unique_ptr<QuarvelEngineSecretFiles> secrets;
    QuarvelUserData user;
    QuarvelOperationDataModel data;
    int accountType = 0;
};

} // namespace

TEST_F(ArgumentTable, OnlineBackupOfAStorageAccount)
{
    EXPECT_EQ(build(), (Table{
                           {"MCluPath", "/opt/q/qvornutil"},
                           {"MUserAtServer", "carol@storage.example::home/Mac"},
                           {"MPortArgument", "--port=443"},
                           {"MRelativeArgument", "--relative"},
                           {"MXmlOutputrgument", "--xml-output"},
                           {"MRootArgument", "/"},
                           {"MAddProgressArgument", "--add-progress"},
                           {"MEncodeArgument", "--encode"},
                           {"MBandWidthArgument", "--bw-file=" + throttle},
                           {"MPrivateKeyArgument", "--pvt-key=" + keyFile()},
                           {"MtempPathArgument", "--temp=" + folder + "Temp"},
                           {"MPasswordFileArgument", "--password-file=" + passwordFile()},
                           {"MTimeoutArgument", "--timeout=900"},
                           {"MChkCancelArgument", "--chk-cancel=" + folder + "intCancel"},
                       }));
}

TEST_F(ArgumentTable, OnlineBackupOfADedupAccount)
{
    data.setServerType(1);
    const Table table = build();
    EXPECT_EQ(table.value("MCluPath"), "/opt/q/qvornutil-dedup");
    EXPECT_EQ(table.value("MUserAtServer"), "carol@storage.example::home") << "the base alone";
    EXPECT_EQ(table.value("MDeviceIdArgument"), "--device-id=dev-42");
    EXPECT_EQ(table.value("MNickNameArgument"), "--nick-name=Mac");
    EXPECT_EQ(table.value("MSeekIdArgument"), "--seekid");
    EXPECT_EQ(table.size(), 17);
    EXPECT_EQ(build(), table) << "built anew, the same each time";
}

TEST_F(ArgumentTable, ContinuousBackupSeeksByIdOnlyForAccountsOfType1)
{
    data.setServerType(1);
    data.setOperationStartType(2);
    accountType = 2;
    EXPECT_FALSE(build().contains("MSeekIdArgument"));
    accountType = 1;
    EXPECT_TRUE(build().contains("MSeekIdArgument"));
    data.setOperationStartType(1);
    accountType = 2;
    EXPECT_TRUE(build().contains("MSeekIdArgument"));
}

TEST_F(ArgumentTable, RsyncAccountGoesThroughItsTargetsAndBandwidthLimit)
{
    data.setServerType(3);
    user.setIsSSL(true);
    writeThrottle("100");
    const Table ssl = build();
    EXPECT_EQ(ssl, (Table{
                       {"MCluPath", "/opt/q/qvornutil-dedup"},
                       {"MUserAtServer", "Carol.Typed@localhost::zephane/Mac"},
                       {"MPortArgument", "--port=443"},
                       {"MRelativeArgument", "--relative"},
                       {"MXmlOutputrgument", "--xml-output"},
                       {"MRootArgument", "/"},
                       {"MProgressForRsyncArgument", "--progress"},
                       {"MV", "-v"},
                       {"MT", "-t"},
                       {"MCompress", "--compress"},
                       {"MInplace", "--inplace"},
                       {"Mbwlimit", "--bwlimit=32765"},
                       {"MTimeoutArgument", "--timeout=900"},
                       {"MChkCancelArgument", "--chk-cancel=" + folder + "intCancel"},
                       {"MDeviceIdArgument", "--device-id=dev-42"},
                       {"MNickNameArgument", "--nick-name=Mac"},
                       {"MSeekIdArgument", "--seekid"},
                   }));
    EXPECT_FALSE(QFileInfo::exists(passwordFile()))
        << "the rsync password goes through the child's environment";

    user.setIsSSL(false);
    EXPECT_EQ(build().value("MUserAtServer"), "carol.typed@storage.example::zephane/Mac");
}

TEST_F(ArgumentTable, LocalBackupCarriesTheNoAuthenticationChoice)
{
    data.setOperationType(1);
    data.setDestinationForEngine("/media/alice/Disk/QuarvelLocal/Carol");
    user.setIsDefaultKeyAccount(true);
    const Table table = build();
    EXPECT_EQ(table.value("MNoAuthArgument"), "--def-local=1");
    EXPECT_EQ(table.value("MUserAtServer"), "carol@storage.example::home/media/alice/Disk/QuarvelLocal/Carol")
        << "the destination follows the base without a separator";
    EXPECT_EQ(table.value("MPortableDestinationArgument"),
              "--portable-dest=/media/alice/Disk/QuarvelLocal/Carol/");
    for (const char *entry : {"MNoVersionArgument", "MEncryptedFileOptionArgument", "MPortableArgument",
                              "MPrivateKeyArgument", "MPasswordFileArgument"})
        EXPECT_TRUE(table.contains(entry)) << entry;
    for (const char *entry :
         {"MTimeoutArgument", "MChkCancelArgument", "MDeviceIdArgument", "MSeekIdArgument"})
        EXPECT_FALSE(table.contains(entry)) << entry;

    user.setIsDefaultKeyAccount(false);
    EXPECT_EQ(build().value("MNoAuthArgument"), "--def-local=0");
    data.setOperationType(0);
    user.setIsDefaultKeyAccount(true);
    EXPECT_FALSE(build().contains("MNoAuthArgument")) << "online backups carry none";
}

TEST_F(ArgumentTable, ProxyOnlyWhenOneIsSet)
{
    EXPECT_FALSE(build().contains("MProxy"));
    EXPECT_EQ(build("--proxy=:@10.0.0.1:3128").value("MProxy"), "--proxy=:@10.0.0.1:3128");
}

TEST_F(ArgumentTable, SecretsTravelInOwnerOnlyFilesNeverOnTheCommandLine)
{
    const Table table = build();
    for (const QString &value : table)
        EXPECT_FALSE(value.contains("ENCODED")) << value.toStdString();
    QFile password(passwordFile());
    ASSERT_TRUE(password.open(QIODevice::ReadOnly));
    EXPECT_EQ(password.readAll(), "ENCODED-PW");
    QFile privateKey(keyFile());
    ASSERT_TRUE(privateKey.open(QIODevice::ReadOnly));
    EXPECT_EQ(privateKey.readAll(), "ENCODED-KEY");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(passwordFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(secrets->folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ArgumentTable, BandwidthLimitFromTheThrottleFile)
{
    const struct {
        const char *text;
        const char *limit;
    } cases[] = {{nullptr, "--bwlimit=0"},  {"", "--bwlimit=0"},    {"100", "--bwlimit=32765"},
                 {"50", "--bwlimit=16383"}, {"1", "--bwlimit=328"}, {"-1", "--bwlimit=-327"},
                 {"fast", "--bwlimit=0"}};
    for (const auto &c : cases) {
        QFile::remove(throttle);
        if (c.text)
            writeThrottle(c.text);
        EXPECT_EQ(QuarvelBackupEngineArguments::bandwidthLimitArgument(throttle), c.limit)
            << (c.text ? c.text : "(missing)");
    }
}

TEST_F(ArgumentTable, EveryValueLiesUnderTheKeyOfItsOwnOption)
{
    // The pool and the bandwidth update find a value by its option's key: a value filed under
    // another option's key would be dropped or replaced by the wrong run step.
    const auto check = [](const Table &table, const std::string &which) {
        ASSERT_FALSE(table.isEmpty()) << which;
        for (const auto &[option, name] : QuarvelEngineArgumentKeys::pairs()) {
            if (!table.contains(name) || !option.startsWith(QLatin1Char('-')))
                continue;
            const QString head = option.left(option.indexOf(QLatin1Char('%')));
            EXPECT_TRUE(table.value(name).startsWith(head))
                << which << ": " << name.toStdString() << " = " << table.value(name).toStdString();
        }
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const bool known = std::any_of(QuarvelEngineArgumentKeys::pairs().cbegin(),
                                           QuarvelEngineArgumentKeys::pairs().cend(),
                                           [&](const auto &pair) { return pair.second == it.key(); });
            EXPECT_TRUE(known) << which << ": a key outside the vocabulary: " << it.key().toStdString();
        }
    };
    writeThrottle("50");
    data.setRestoreDestinationPath(bundle.root() + "/restore");
    const struct {
        int operationType;
        int serverType;
        bool ssl;
    } cases[] = {{0, 0, false}, {0, 1, false}, {0, 3, true},  {0, 3, false}, {1, 0, false},
                 {1, 1, false}, {2, 0, false}, {2, 1, false}, {2, 3, false}};
    for (const auto &c : cases) {
        data.setOperationType(c.operationType);
        data.setServerType(c.serverType);
        user.setIsSSL(c.ssl);
        user.setIsDefaultKeyAccount(true);
        const std::string which = "operation type " + std::to_string(c.operationType) + ", server type " +
                                  std::to_string(c.serverType) + (c.ssl ? " with SSL" : "");
        if (c.operationType == 2) {
            QuarvelRestoreEngineArguments::Inputs inputs;
            inputs.user = &user;
            inputs.data = &data;
            inputs.operationFolder = folder;
            inputs.throttleFile = throttle;
            inputs.proxyArgument = "--proxy=:@10.0.0.1:3128";
            inputs.typeOfUser = [](const QString &) { return AccountType::Plain; };
            inputs.secrets = secrets.get();
            check(QuarvelRestoreEngineArguments::restoreTable(inputs), "restore, " + which);
        } else {
            check(build("--proxy=:@10.0.0.1:3128"), "backup, " + which);
        }
    }
}
