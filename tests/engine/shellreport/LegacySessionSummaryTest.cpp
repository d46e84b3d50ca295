// Closing a job's session on the older path sums a storage-service account's backup up to the
// account server, as the stand-in service received it over verified HTTPS.
#include "LoopbackService.h"
#include "TestBundle.h"

#include "account/User.h"
#include "shell/LegacyJobServices.h"
#include "shell/TcpPeerCredentials.h"
#include "shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(LegacySessionSummary, AStorageAccountsBackupIsSummedUpToTheAccountServer)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir homes;
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ProfileHomeFolderPath", homes.path() + "/%@");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    qputenv("ZP_CONSOLE_USER", TcpPeerCredentials::userNameForUid(::geteuid()).toUtf8());

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    LegacyJobServices services(controller);
    controller.setGQuarvelUserName("ann");
    controller.setGuserName("ann");
    controller.setMIsVornUser(true);
    controller.setMTotalFileCount(4);
    controller.setMSuccessCount(3);
    controller.setMFileInSyncCount(1);
    User::sharedUser()->setPassword("p&w=1");

    EXPECT_EQ(services.uploadSessionLog("Completed Successfully"), "Success");

    QList<QVariantMap> posts;
    for (const QVariantMap &call : service.journal())
        if (call.value("path") == "/cgi-bin/quarvel_backup_summary.cgi")
            posts << call;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().value("method").toString(), "POST");
    const QByteArray body = posts.first().value("body").toByteArray();
    EXPECT_TRUE(body.startsWith("username=ann&password=p%26w%3D1&device_type=2&backup_status=S&")) << body.constData();
    EXPECT_TRUE(body.contains("&backup_file_count=4&backup_success_file_count=3&backup_failure_file_count=0"
                              "&existing_file_count=1"))
        << body.constData();
}
