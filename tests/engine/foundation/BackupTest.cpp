#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestBundle.h"
#include "tests/support/UploadTestSupport.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/Backup.h"
#include "engine/foundation/LocalQuarvelDBManager.h"
#include "common/foundation/StateUpdater.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/ZPLocalizedString.h"
#include "tests/support/UserDSTestAccess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace uploadtest;

namespace {

class RecordingDelegate : public StateUpdater {
public:
    void OperationState(int state) override { states.append(state); }
    void errorOccuredDuringOperation(const QString &text) override { errors.append(text); }
    QList<int> states;
    QStringList errors;
};

class RecordingLocalDB : public LocalQuarvelDBManager {
public:
    void setIsDedupServer(bool) override {}
    void setMIsLocalBackupRunning(bool running) override { runningStates.append(running); }
    void addBackedUpFile(const QVariantMap &file) override { files.append(file); }
    void stopDBOperation() override { stopped = true; }
    QList<bool> runningStates;
    QList<QVariantMap> files;
    bool stopped = false;
};

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "engine_foundation_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

class Uploader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        resetRegistry();
        keyFolder = Backup::keyFolderForUser("Alice");
        base = bundle.root() + "/tree/";
        list = bundle.root() + "/lists/BAckup_01.txt";
        errorFile = base + "error.rtf";
        writeBytes(list, "/Mac/a.xml");
        bundle.pathForKey("DaemonTraceFilePath");
    }

    void TearDown() override { resetRegistry(); }

    // The registry lives as long as the process and keeps each account's listing manager: a case
    // that installs its own recording one starts and leaves it without kept managers or factory.
    static void resetRegistry()
    {
        UserDSTestAccess::dropAllEntries(*UserDS::userDsObject());
        UserDS::userDsObject()->setLocalDBManagerFactory({});
    }

    void storeKey(const QString &plainKey) const
    {
        writeBytes(keyFolder + "/P2G8F6V6O4J0X6N3TRUX", encryptedString(plainKey).toUtf8());
    }

    std::unique_ptr<Backup> online(bool defaultKey = true, const QString &key = QString()) const
    {
        return std::make_unique<Backup>(Backup::Options{.executable = "/nonexistent/qvornutil",
                                                        .userName = "Alice",
                                                        .password = "QVE1cHc=",
                                                        .port = "--port=443",
                                                        .serverIP = "127.0.0.1",
                                                        .errorFiles = errorFile,
                                                        .backupSetPath = base,
                                                        .serverPath = "/backup_restore_logs_do_not_delete/",
                                                        .isVornUser = true,
                                                        .isDefaultKey = defaultKey,
                                                        .privateKeyPath = key});
    }

    static QString valueOf(const QStringList &arguments, const QString &prefix)
    {
        for (const QString &argument : arguments)
            if (argument.startsWith(prefix))
                return argument.mid(prefix.size());
        return {};
    }

    TestBundle bundle{MainBundle::Application::Engine};
    QString keyFolder;
    QString base;
    QString list;
    QString errorFile;
};

} // namespace

TEST_F(Uploader, OnlineWithKeyFileDefaultKeyAndNoNickName)
{
    storeKey("plain key");
    auto backup = online();
    const QStringList arguments = backup->argumentsForBackupData(list, "ignored");
    const QString passwordFile = valueOf(arguments, "--password-file=");
    EXPECT_EQ(arguments,
              (QStringList{"--backup-log", "--relative", "--timeout=90", "--encode",
                           "--password-file=" + passwordFile, "--errlog-from=" + base + "error.rtf",
                           "--proxy=", "--temp=" + bundle.root() + "/lists", "--files-from=" + list, base,
                           "--port=443", "alice@127.0.0.1::home/backup_restore_logs_do_not_delete/"}));
    // The password is in an owner-only file of an owner-only folder beside the key, never on the line.
    EXPECT_EQ(readText(passwordFile), "QVE1cHc=");
    EXPECT_EQ(modeOf(passwordFile), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(passwordFile).path()), 0700u);
    EXPECT_EQ(QFileInfo(QFileInfo(passwordFile).path()).path(), keyFolder);
    backup->removeRunSecrets();
    EXPECT_FALSE(QFileInfo::exists(passwordFile));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(passwordFile).path()));
}

TEST_F(Uploader, WithoutKeyFileNoEncodeButStillThePassword)
{
    auto backup = online();
    const QStringList arguments = backup->argumentsForBackupData(list, "ignored");
    EXPECT_FALSE(arguments.contains("--encode"));
    const QString passwordFile = valueOf(arguments, "--password-file=");
    ASSERT_FALSE(passwordFile.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(passwordFile));
    backup->removeRunSecrets();
    EXPECT_FALSE(arguments.contains(QString()));
    EXPECT_EQ(arguments.first(), "--backup-log");
}

TEST_F(Uploader, SwitchesPrivateKeyNickNameAndProxy)
{
    storeKey("plain key");
    auto thumbnails = online();
    thumbnails->setThumbnailUploadFlag(true);
    thumbnails->setUploadLogFlag(false);
    QStringList arguments = thumbnails->argumentsForBackupData(list, "x");
    EXPECT_FALSE(arguments.contains("--backup-log"));
    EXPECT_EQ(arguments.indexOf("--thumbnail"), arguments.indexOf("--errlog-from=" + base + "error.rtf") + 1);

    // Without the default key: the stored key, unscrambled, in a session key file for the run.
    auto stored = online(false);
    arguments = stored->argumentsForBackupData(list, "x");
    const QString keyFile = valueOf(arguments, "--pvt-key=");
    EXPECT_EQ(arguments.indexOf("--pvt-key=" + keyFile),
              arguments.indexOf("--password-file=" + valueOf(arguments, "--password-file=")) + 1);
    EXPECT_EQ(readText(keyFile), "plain key");
    EXPECT_EQ(modeOf(keyFile), 0600u);
    stored->removeRunSecrets();
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    auto given = online(false, "QVE1a2V5");
    EXPECT_EQ(readText(valueOf(given->argumentsForBackupData(list, "x"), "--pvt-key=")), "QVE1a2V5");

    auto nick = online();
    nick->setNickName("My Mac");
    nick->setDeviceID("D42");
    arguments = nick->argumentsForBackupData(list, "x");
    EXPECT_EQ(arguments.mid(arguments.indexOf(base), 5),
              (QStringList{base, "--nick-name=My Mac", "--device-id=D42", "--port=443",
                           "alice@127.0.0.1::home/backup_restore_logs_do_not_delete/"}));

    nettest::writeProxySettings(bundle, nettest::proxySettings(1, 8080));
    EXPECT_TRUE(online()->argumentsForBackupData(list, "x").contains("--proxy=:@127.0.0.1:8080"));
    // A proxy password reaches the engine through an owner-only argument file in the same place.
    nettest::writeProxySettings(bundle, nettest::proxySettings(1, 8080, "u", "s3cret"));
    auto proxied = online();
    arguments = proxied->argumentsForBackupData(list, "x");
    const QString argumentFile = valueOf(arguments, "--utf8-cmd=");
    ASSERT_FALSE(argumentFile.isEmpty());
    EXPECT_EQ(arguments.indexOf("--utf8-cmd=" + argumentFile),
              arguments.indexOf("--errlog-from=" + base + "error.rtf") + 1);
    EXPECT_EQ(readText(argumentFile), "--proxy=u:s3cret@127.0.0.1:8080");
    EXPECT_EQ(modeOf(argumentFile), 0600u);
    EXPECT_FALSE(arguments.join(' ').contains("s3cret"));
}

TEST_F(Uploader, RsyncAccountsPassThePasswordInTheChildEnvironmentOnly)
{
    Backup tunnel({"/bin/true", "Carol", "secret pw", "--port=1", "10.0.0.9", errorFile, base, "/logs/Mac",
                   true, false, true, "", 0});
    const QStringList common{"--relative",
                             "-z",
                             "--compress",
                             "-v",
                             "-t",
                             "--inplace",
                             "--bwlimit=32765",
                             "--timeout=900",
                             "--progress",
                             "--block-size=30720",
                             "--files-from=" + list,
                             base,
                             "--port=4437"};
    EXPECT_EQ(tunnel.argumentsForBackupData(list, "x"),
              common + QStringList{"Carol@localhost::zephane/logs/Mac"});
    Backup direct({"/bin/true", "Carol", "secret pw", "--port=1", "10.0.0.9", errorFile, base, "/logs/Mac",
                   false, false, true, "", 0});
    EXPECT_EQ(direct.argumentsForBackupData(list, "x"),
              common + QStringList{"carol@10.0.0.9::zephane/logs/Mac"});
    EXPECT_EQ(direct.engineEnvironment(), (QMap<QString, QString>{{"RSYNC_PASSWORD", "secret pw"}}));

    const QString rec = bundle.root() + "/rec";
    QDir().mkpath(rec);
    direct.SetZephaneExecutorPath(writeFakeEngine(rec));
    EXPECT_EQ(direct.BackupData(list, "x"), 0);
    EXPECT_TRUE(readText(rec + "/env").contains("RSYNC_PASSWORD=secret pw\n"));
    EXPECT_FALSE(readText(rec + "/env").contains("HOME="));
    EXPECT_FALSE(readText(rec + "/args").contains("secret pw"));
    EXPECT_FALSE(QProcessEnvironment::systemEnvironment().contains("RSYNC_PASSWORD"));
}

TEST_F(Uploader, PortableDestinationFollowsTheUserNameInTheServerPath)
{
    Backup atUser({"/bin/true", "Alice", "QVE1cHc=", "--port=443", "127.0.0.1", errorFile, base,
                   "/media/disk/Alice", false, true, true, "", 1});
    const QStringList atUserArguments = atUser.argumentsForBackupData(list, "x");
    EXPECT_EQ(
        atUserArguments,
        (QStringList{"--encode", "--no-versions", "--def-local=1",
                     "--password-file=" + valueOf(atUserArguments, "--password-file="),
                     "--portable-dest=/media/disk/Alice/Alice", "--portable", "--no-relative", "--xml-output",
                     "--enc-opt", "--add-progress", "--timeout=120", "--temp=" + bundle.root() + "/lists",
                     "--files-from=" + list, base, "--port=443", "alice@127.0.0.1::home/media/disk/Alice"}));

    storeKey("plain key");
    Backup below({"/bin/true", "Alice", "QVE1cHc=", "--port=443", "127.0.0.1", errorFile, base,
                  "/media/disk/Alice/MacBook/Users/x", false, true, false, "", 1});
    const QStringList arguments = below.argumentsForBackupData(list, "x");
    EXPECT_TRUE(arguments.contains("--portable-dest=/media/disk/Alice/MacBook"));
    EXPECT_TRUE(arguments.contains("--def-local=0"));
    EXPECT_EQ(arguments.indexOf("--thumbnail"), -1);
    EXPECT_EQ(arguments.indexOf("--pvt-key=" + valueOf(arguments, "--pvt-key=")),
              arguments.indexOf("--timeout=120") + 1);
    EXPECT_EQ(below.TMpOriginPath(), "/MacBook/Users/x");

    RecordingDelegate delegate;
    Backup nowhere({"/bin/true", "Alice", "QVE1cHc=", "--port=443", "127.0.0.1", errorFile, base,
                    "/media/disk/Bob", false, true, true, "", 1});
    nowhere.SetDelegate(&delegate);
    EXPECT_EQ(nowhere.BackupData(list, "x"), -1);
    ASSERT_EQ(delegate.errors.size(), 1);
    EXPECT_TRUE(delegate.errors.first().contains("/media/disk/Bob"));
}

TEST_F(Uploader, AServerNameThatDoesNotResolveIsTriedOnItsAddressAndTheRetryPort)
{
    storeKey("plain key");
    const QString rec = bundle.root() + "/rec";
    QDir().mkpath(rec);
    const QString engine = writeFakeEngine(rec);
    QDir().mkpath(base);
    writeBytes(rec + "/stderr", "qvorn: getaddrinfo: storage.example 443: nodename nor servname provided\n");
    writeBytes(rec + "/status", "10");
    RecordingDelegate failed;
    auto backup = online();
    backup->SetZephaneExecutorPath(engine);
    backup->SetServerIP("storage.example");
    backup->setNewServerIP("127.0.0.9");
    backup->SetDelegate(&failed);
    EXPECT_EQ(backup->BackupData(list, "x"), -1) << "a failure that lasts is still a failure";
    // The last of the four runs went to the address, on the retry port.
    const QStringList arguments = lines(rec + "/args");
    EXPECT_TRUE(arguments.contains("--port=4437"));
    EXPECT_FALSE(arguments.contains("--port=443"));
    EXPECT_TRUE(arguments.filter("alice@127.0.0.9::home").size() == 1) << arguments.join(' ').toStdString();
    EXPECT_EQ(failed.errors.size(), 1);
}

TEST_F(Uploader, StandardErrorIsTheFailureSignal)
{
    storeKey("plain key");
    const QString rec = bundle.root() + "/rec";
    QDir().mkpath(rec);
    const QString engine = writeFakeEngine(rec);
    QDir().mkpath(base);

    RecordingDelegate ok;
    auto good = online();
    good->SetZephaneExecutorPath(engine);
    good->SetDelegate(&ok);
    EXPECT_EQ(good->BackupData(list, "x"), 0);
    EXPECT_EQ(ok.states, QList<int>{1});
    EXPECT_TRUE(ok.errors.isEmpty());
    EXPECT_EQ(readText(rec + "/password"), "QVE1cHc=") << "the engine could read its password file";
    EXPECT_FALSE(QFileInfo::exists(valueOf(lines(rec + "/args"), "--password-file=")))
        << "the secret files go when the run ends";
    EXPECT_FALSE(readText(rec + "/env").contains("HOME="));

    writeBytes(rec + "/stderr", "qvorn: failed to connect: Network is unreachable (101)\n");
    writeBytes(rec + "/status", "10");
    RecordingDelegate failed;
    auto bad = online();
    bad->SetZephaneExecutorPath(engine);
    bad->SetDelegate(&failed);
    EXPECT_EQ(bad->BackupData(list, "x"), -1);
    EXPECT_EQ(failed.states, QList<int>{0}) << "the error log is not empty";
    EXPECT_EQ(failed.errors, QStringList{"qvorn: failed to connect: Network is unreachable (101)\n"});

    // Quiet failures are failures as well.
    QFile::remove(rec + "/stderr");
    writeBytes(errorFile, "");
    RecordingDelegate quiet;
    auto silent = online();
    silent->SetZephaneExecutorPath(engine);
    silent->SetDelegate(&quiet);
    EXPECT_EQ(silent->BackupData(list, "x"), -1);
    EXPECT_EQ(quiet.errors, QStringList{"The transfer engine ended with status 10"});

    RecordingDelegate missing;
    auto absent = online();
    absent->SetDelegate(&missing);
    EXPECT_EQ(absent->BackupData(list, "x"), -1);
    ASSERT_EQ(missing.errors.size(), 1);
    EXPECT_TRUE(missing.errors.first().contains("could not be started"));
}

TEST_F(Uploader, PortableOutputIsRecordedWithAWholeByteTotal)
{
    auto database = std::make_shared<RecordingLocalDB>();
    UserDS::userDsObject()->setLocalDBManagerFactory([database] { return database; });
    Backup portable({"/bin/true", "Alice", "QVE1cHc=", "--port=443", "127.0.0.1", errorFile, base,
                     "/media/disk/Alice/MacBook/Users/x", false, true, true, "", 1});
    portable.argumentsForBackupData(list, "x");
    portable.removeRunSecrets();

    const QString item =
        R"(<item size="%1" fname="%2" mpc="MacBook" enc_name="E%2" folder_id="7" rate_trf="1.00kB/s"/>)";
    QStringList output{item.arg(999).arg("first-line-is-not-counted")};
    output.append(item.arg(33554432).arg("big.bin"));
    // A float total stops growing at 2^25 when one byte is added at a time.
    for (int i = 0; i < 10000; ++i)
        output.append(item.arg(1).arg(QString("f%1").arg(i)));
    output.append("skipping non-regular file \"x\"");
    EXPECT_TRUE(portable.parseServerOutputAndUpdateDB(output.join('\n')));

    ASSERT_EQ(database->files.size(), 10001);
    const QVariantMap first = database->files.first();
    EXPECT_EQ(first.value("filename").toString(), "/Users/x/big.bin");
    EXPECT_EQ(first.value("encFilename").toString(), "Ebig.bin");
    EXPECT_EQ(first.value("mpcName").toString(), "MacBook");
    EXPECT_EQ(first.value("folderID").toString(), "7");
    EXPECT_EQ(first.value("VersionNumber").toString(), "1");
    EXPECT_EQ(first.value("fileTransferedStatus").toString(), "Done");
    EXPECT_EQ(first.value("totalFileCount").toLongLong(), 10002);
    EXPECT_EQ(first.value("speed").toString(), "1.00kB/s/s");
    EXPECT_EQ(database->files.last().value("totalsize").toString(), "33.56 MB");
    EXPECT_EQ(database->files.last().value("transferSpeed").toString(),
              "33.56 MB out of 33.56 MB (1.00kB/s/s)");
    EXPECT_EQ(database->runningStates, (QList<bool>{true, false}));
    EXPECT_TRUE(database->stopped);
}
