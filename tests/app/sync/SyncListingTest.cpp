// The sync folder listing against the service stand-in, and the sync keys the application and the
// monitor share.
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/User.h"
#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "app/sync/SyncRESTListingController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done)
{
    return nettest::waitFor(done, 60000);
}

struct Listener : VornListingDelegate {
    void fileListingDidStart(VornListingController &) override { ++started; }
    void fileListingDidFinishSuccessfully(VornListingController &operation) override
    {
        for (const QVariant &item : operation.fileList()) {
            names << item.toMap().value("FileName").toString();
            dates << item.toMap().value("FileModificationDate").toString();
        }
        outcome = "ok";
    }
    void fileListingDidFailWithError(const QString &message, VornListingController &) override
    {
        outcome = "failed: " + message;
    }
    void fileListingDidFailWithError(VornListingController &) override { outcome = "failed"; }

    int started = 0;
    QString outcome;
    QStringList names;
    QStringList dates;
};

} // namespace

TEST(SyncKeys, TheApplicationAndTheMonitorNameOneFileEach)
{
    const auto table = [](const char *program) {
        return PropertyList::readDictionary(TestBundle::sourceDir() + "/resources/" + program + "/Localizable.plist");
    };
    const QVariantMap app = table("Quarvel");
    const QVariantMap monitor = table("VurivevAzoveri");
    const QVariantMap engine = table("ZazivurAvevez");
    // The application's key against the monitor's key of the same file.
    const QList<QPair<QString, QString>> pairs{{"SyncEnableStateFilePath", "SyncStateFilePath"},
                                               {"SyncStateFilePath", "SyncStateFilePath"},
                                               {"SyncDetailsFilePath", "SyncDetailsFilePath"},
                                               {"SyncFolderReference", "SyncFolderReferenceInfoPath"},
                                               {"SyncUnlinkFilePath", "SyncUnlinkFilePath"},
                                               {"QVSyncPassowordChangeFilePath", "QVSyncPassowordChangeFilePath"},
                                               {"LoggedSyncDetailsUserPath", "LoggedSyncDetailsUserPath"},
                                               {"SelectiveSyncFilePath", "SelectiveSyncFilePath"}};
    for (const auto &[appKey, monitorKey] : pairs) {
        ASSERT_TRUE(app.contains(appKey)) << appKey.toStdString();
        EXPECT_EQ(app.value(appKey), monitor.value(monitorKey)) << appKey.toStdString();
    }
    EXPECT_EQ(engine.value("SyncStateFilePath"), app.value("SyncEnableStateFilePath"));
}

TEST(SyncListingForm, TopAndAFolder)
{
    const QVariantMap details{{"DedavirOrod username", "Al Ice"}, {"DedavirOrod password", encryptedString("p&w")}};
    EXPECT_EQ(SyncRESTListingController::formFor(details, "/"), "uid=al%20ice&pwd=p%26w&p=/%2F");
    EXPECT_EQ(SyncRESTListingController::formFor(details, "/Docs/a b"), "uid=al%20ice&pwd=p%26w&p=/%2FDocs%2Fa%20b");
}

class SyncListing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.startService());
        h.createAccount("alice", "pw");
    }

    void backup(const QStringList &names, const QDateTime &modified = {})
    {
        const QString src = h.path("src");
        for (const QString &name : names) {
            TestFiles::write(src + name, name.toUtf8());
            if (modified.isValid()) {
                QFile file(src + name);
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
            }
        }
        h.secretFile("pw.enc", "pw");
        const auto run = h.runEngine({"--files-from=" + h.writeList("list", names), "--relative", "--xml-output",
                                      "--encode", "--password-file=" + h.path("pw.enc"), src,
                                      QString("--port=%1").arg(h.port()), "alice@127.0.0.1::home/"});
        ASSERT_EQ(run.exitCode, 0) << run.errText().toStdString();
    }

    // Lists `folder` with the sync details; the names reported, or the failure.
    QString list(const QString &folder, const QString &password, Listener &listener)
    {
        SyncRESTListingController listing;
        listing.setDelegate(&listener);
        listing.setPathRoot(folder);
        const QString host = QString("127.0.0.1:%1").arg(h.port());
        listing.startListing({{"vornwebserver", host},
                              {"vornwebsrvrip", host},
                              {"DedavirOrod username", "Alice"},
                              {"DedavirOrod password", encryptedString(password)}});
        EXPECT_TRUE(waitFor([&] { return !listener.outcome.isEmpty(); }));
        EXPECT_FALSE(listing.isRunning());
        return listener.outcome;
    }

    StandinHarness h;
    TestBundle bundle{MainBundle::Application::Windowed,
                      QVariantMap{{"TrustedCACertificatesPath", h.store() + "/tls/ca.pem"}}};
};

TEST_F(SyncListing, FoldersOnlyFromTheTopDown)
{
    backup({"/Docs/a.txt", "/Docs/Sub/b.txt", "/Photos/c.jpg", "/top.txt"});
    Listener top;
    EXPECT_EQ(list("/", "pw", top), "ok");
    EXPECT_EQ(top.started, 1);
    EXPECT_EQ(top.names, (QStringList{"/Docs", "/Photos"}));
    Listener docs;
    EXPECT_EQ(list("/Docs", "pw", docs), "ok");
    EXPECT_EQ(docs.names, QStringList{"/Docs/Sub"});
    // A folder without folders is an empty success, not a listing that never ends.
    Listener sub;
    EXPECT_EQ(list("/Docs/Sub", "pw", sub), "ok");
    EXPECT_TRUE(sub.names.isEmpty());
    // The service's refusal is a failure with its reason.
    Listener refused;
    EXPECT_EQ(list("/", "wrong", refused), "failed: Invalid username or Password");
}

// The chooser shows a folder's time as the service gave it (its Pacific time), not moved to the
// machine's zone.
TEST_F(SyncListing, AFolderKeepsTheServicesTime)
{
    backup({"/Docs/a.txt"}, QDateTime(QDate(2024, 1, 15), QTime(12, 0), QTimeZone::utc()));
    Listener top;
    EXPECT_EQ(list("/", "pw", top), "ok");
    EXPECT_EQ(top.dates, QStringList{"2024/01/15 04:00:00"});
}

TEST_F(SyncListing, AProxyFailingThePinnedCheckAsksNothingAndSaysWhy)
{
    // A proxy that wants credentials nobody stored: the pinned check through it fails.
    LoopbackProxy proxy(LoopbackProxy::tunnelling("someone", "secret"));
    nettest::writeProxySettings(bundle, nettest::proxySettings(1, proxy.port()));
    Listener listener;
    EXPECT_TRUE(list("/", "pw", listener).startsWith("failed"));
    EXPECT_EQ(listener.started, 0);
    // Told at once rather than left waiting, and nothing went out through the proxy.
    EXPECT_TRUE(listener.outcome.contains("Proxy Failure")) << listener.outcome.toStdString();
}
