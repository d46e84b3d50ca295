// The shell's dry login run: the configured rsync engine runs as the console user, its output
// lands in the login-output file and the password reaches only the child's environment.
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "common/account/User.h"
#include "engine/shell/LegacyJobServices.h"
#include "engine/shell/LegacyLoginScripts.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(LegacyLoginRun, TheConfiguredEngineRunsDirectlyWithThePasswordInItsEnvironmentOnly)
{
    LoopbackService::ensureApplication();
    LoopbackService service;
    ASSERT_TRUE(service.start());
    QTemporaryDir folder;
    const QString engine = folder.path() + "/rsync";
    const QString output = folder.path() + "/login.txt";
    {
        QFile script(engine);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"args: $*\"\necho \"pw: $RSYNC_PASSWORD\"\n"
                     "echo \"_exit_cleanup(code=0, file=main.c)\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVariantMap overrides = service.bundleOverrides();
    overrides.insert("ExecuterPathRsync", engine);
    overrides.insert("SchedulerLoginInfo", output);
    overrides.insert("DeamonPreferencePath", folder.path() + "/prefs.plist");
    TestBundle bundle(MainBundle::Application::Engine, overrides);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(bundle.pathForKey("DaemonTraceFilePath")).path()));
    qputenv("ZP_CONSOLE_USER", TcpPeerCredentials::userNameForUid(::geteuid()).toUtf8());

    ZazivurAvevezController controller;
    loadAppFilePath(controller);
    LegacyJobServices services(controller);
    User::sharedUser()->setPassword("s3cret pw");
    services.serverState().isVornUser = false;
    services.serverState().useSSL = false;
    services.serverState().serverName = "127.0.0.1";
    qunsetenv("RSYNC_PASSWORD");

    EXPECT_TRUE(services.loginScripts().isValidUser("ann"));
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("args: -n -vvv -t -z --timeout=60 --port=")) << text.constData();
    EXPECT_TRUE(text.contains(" ann@127.0.0.1::zephane\n")) << text.constData();
    EXPECT_TRUE(text.contains("pw: s3cret pw\n")) << text.constData();
    EXPECT_TRUE(qgetenv("RSYNC_PASSWORD").isEmpty());
}
