// The computer name of a dedup account renamed on the stand-in service through the real transfer
// engine, and the network failures that show the stored name again.
#include "tests/app/settings/RecordingHost.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"

#include "common/account/MultipleComputerState.h"
#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/PropertyList.h"
#include "app/settings/ComputerNameRename.h"
#include "app/settings/SettingsViewController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The widgets need a QApplication before the stand-in harness would make a plain one.
struct WidgetApplication : ::testing::Environment {
    void SetUp() override { RecordingHost::ensureApplication(); }
};
const auto *const kApplication = ::testing::AddGlobalTestEnvironment(new WidgetApplication);

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

class Rename : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingHost::ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount("dana", "pw", 1, {"--computer", "dev-1=OldNick"});
        QFile secret(h.secretFile("pw.enc", "pw"));
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        User *user = User::sharedUser();
        user->setUserName("dana");
        user->setVornServerIP("127.0.0.1");
        user->setServerIP("127.0.0.1");
        user->setPort(QString("--port=%1").arg(h.port()));
        user->setEncodedPwd(QString::fromUtf8(secret.readAll()));
        user->setEncodedPvtKey(QString());
        host.account = QStringLiteral("dana");
        SettingsViewController::Options options;
        options.dedupAccount = [] { return true; };
        options.dedupServer = [] { return true; };
        options.optimizeCpuOffered = [] { return false; };
        options.deviceId = [] { return QStringLiteral("dev-1"); };
        view = std::make_unique<SettingsViewController>(host, options);
        view->renameRun()->setExecutorPath(StandinHarness::binary("qvornutil"));
        view->renameRun()->commandExe().setFinishDelay(std::chrono::milliseconds(0));
        statePath = QVSupportFileManager::idFileManager()->pathForApplicationFile(
            ApplicationFile::MultiplePCStateFilePath);
        QDir().mkpath(QFileInfo(statePath).path());
        PropertyList::write(statePath, QVariantMap{{"dana", QVariantMap{{"MultipleMacFolderName", "OldNick"}}}});
        view->mpcNamefromFile();
    }
    void TearDown() override { QDir(QVSupportFileManager::secretFolderPath()).removeRecursively(); }

    QString serviceNick() const
    {
        QFile file(h.store() + "/accounts.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        QJsonArray accounts = document.isArray() ? document.array() : document.object().value("accounts").toArray();
        for (const QJsonValue &account : accounts)
            for (const QJsonValue &computer : account.toObject().value("computers").toArray())
                if (computer.toObject().value("deviceId").toString() == "dev-1")
                    return computer.toObject().value("nickName").toString();
        return {};
    }

    StandinHarness h;
    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingHost host;
    QString statePath;
    std::unique_ptr<SettingsViewController> view;
};

TEST_F(Rename, ASavedNameRenamesTheDeviceAndIsStoredAfterwards)
{
    ASSERT_EQ(serviceNick(), "OldNick");
    view->mpcNameField()->setText("Studio_Mac");
    // The shell's own saves (after every sign-in) leave the device's name alone.
    view->saveSettings();
    EXPECT_FALSE(view->isMPCNameUpdateInProgress());
    view->saveButton()->click();
    EXPECT_TRUE(view->isMPCNameUpdateInProgress());
    view->mpcNamefromFile();
    EXPECT_EQ(view->mpcNameField()->text(), "Studio_Mac") << "a reload during the rename leaves the field alone";
    ASSERT_TRUE(waitFor([this] { return !view->isMPCNameUpdateInProgress(); }));
    EXPECT_EQ(serviceNick(), "Studio_Mac");
    EXPECT_EQ(MultipleComputerState::readOwn().storedName("dana").value_or(QString()),
              "Studio_Mac");
    EXPECT_EQ(host.channels, QStringList{"Settings"}) << "the rename's notice, beside the save's own frame";

    // Saving again without a change renames again but sends no notice of its own.
    host.channels.clear();
    ASSERT_TRUE(waitFor([this] { return view->saveButton()->isEnabled(); }));
    view->saveButton()->click();
    ASSERT_TRUE(waitFor([this] { return !view->isMPCNameUpdateInProgress(); }));
    EXPECT_TRUE(host.channels.isEmpty());
}

TEST_F(Rename, NetworkFailuresShowTheStoredNameAndOtherFailuresKeepTheTypedOne)
{
    struct Case {
        const char *errorText;
        const char *shown;
    };
    const Case cases[] = {{"qvorn: The request timed out", "OldNick"},
                          {"qvorn: Could not connect to the server", "OldNick"},
                          {"qvorn: Invalid device id", "Typed"}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.errorText);
        const QString script = h.path(QString("engine%1.sh").arg(++n));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("#!/bin/sh\necho '%1' >&2\nexit 5\n").arg(c.errorText).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        view->renameRun()->setExecutorPath(script);
        view->mpcNameField()->setText("Typed");
        ASSERT_TRUE(view->updateMPCNameCLUCommand(false));
        ASSERT_TRUE(waitFor([this] { return !view->isMPCNameUpdateInProgress(); }));
        EXPECT_EQ(view->mpcNameField()->text(), c.shown);
        EXPECT_EQ(MultipleComputerState::readOwn().storedName("dana").value_or(QString()),
                  "OldNick");
    }
    EXPECT_EQ(serviceNick(), "OldNick");
}

} // namespace
