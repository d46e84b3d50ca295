#include "tests/engine/shell/ShellFixture.h"

#include "engine/shell/ConsoleSettingsShellFollowUp.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"

// A console change of the monitor's start-at-login choice while no monitor of the profile is
// connected, and a software update waiting for a monitor that does not run, start the monitor for
// that profile's user: by its path, and by its name when the path could not be started.
TEST(ConsoleSettingsShellFollowUp, StartsTheMonitorOfAProfileWithoutOne)
{
    const QString path = StandardPath::standardize(ZPLocalizedString(QStringLiteral("MonitorExecPath")));
    const QString name = ZPLocalizedString(QStringLiteral("MonitorName"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_FALSE(name.isEmpty());
    struct Case {
        bool pathStarts;
        QStringList expected;
    };
    const QList<Case> cases{{true, {QStringLiteral("zpnomonitor ") + path}},
                            {false, {QStringLiteral("zpnomonitor ") + path, QStringLiteral("zpnomonitor ") + name}}};
    for (const bool update : {false, true})
        for (const Case &c : cases) {
            ZazivurAvevezController controller;
            QStringList started;
            ConsoleSettingsShellFollowUp followUp(controller, [&](const QString &user, const QString &program) {
                started.append(user + QLatin1Char(' ') + program);
                return program == path ? c.pathStarts : true;
            });
            if (update)
                followUp.startMonitor(QStringLiteral("zpnomonitor"));
            else
                followUp.monitorStartChanged(QStringLiteral("account"), QStringLiteral("zpnomonitor"));
            EXPECT_TRUE(shelltest::pumpUntil([&] { return started.size() == c.expected.size(); }));
            QCoreApplication::processEvents();
            EXPECT_EQ(started, c.expected) << (update ? "software update" : "start-at-login change");
        }
}
