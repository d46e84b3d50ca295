// The windowed application and the monitor as two processes on one private session bus: every
// notice the application posts reaches the monitor and has its effect there.
#include "tests/monitor/shell/MonitorTestSupport.h"
#include "tests/support/EventWait.h"
#include "tests/support/PrivateBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

#include <algorithm>
#include <vector>

using namespace monitortest;

namespace {

class SessionBusTest : public MonitorFixture {
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        if (!daemon.start() || (address = daemon.address()).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        center = std::make_unique<DistributedNotificationCenter>(
            QDBusConnection::connectToBus(address, QStringLiteral("monitor-session")));
        busNotifications = center.get();
    }
    void TearDown() override
    {
        MonitorFixture::TearDown();
        center.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("monitor-session"));
        daemon.stop();
    }

    // Runs the application's poster on the bus with pairs of a name and its user info.
    void postAsTheApplication(const QList<QPair<QString, QVariantMap>> &notices)
    {
        QStringList args;
        for (const auto &[name, info] : notices)
            args << name << QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(info)).toJson());
        QProcess poster;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        poster.setProcessEnvironment(env);
        const QByteArray build = qgetenv("ZP_BUILD_DIR");
        poster.start((build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
                         QStringLiteral("/bin/zp-session-post"),
                     args);
        ASSERT_TRUE(poster.waitForFinished(10000));
        ASSERT_EQ(poster.exitCode(), 0) << poster.readAllStandardError().toStdString();
    }

    static bool waitFor(const std::function<bool()> &condition)
    {
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            zptest::serveEvents();
        return condition();
    }

    PrivateBus daemon;
    QString address;
    std::unique_ptr<DistributedNotificationCenter> center;
};

TEST_F(SessionBusTest, EveryNoticeOfTheApplicationHasItsEffectInTheMonitor)
{
    startBound();
    QList<QPair<QString, QVariant>> heard;
    QObject::connect(controller.get(), &VurivevAzoveriController::neighbourRequested, controller.get(),
                     [&heard](const QString &what, const QVariant &detail) { heard.append({what, detail}); });
    const auto heardName = [&heard](const QString &name) {
        return std::any_of(heard.begin(), heard.end(), [&](const auto &entry) { return entry.first == name; });
    };
    const QString fullName = ZPLocalizedString(QStringLiteral("ApplicationFullName"));
    item.tip.clear();

    struct Case {
        const char *name;
        QVariantMap info;
        std::function<bool()> done; // the effect a user would see
    };
    const std::vector<Case> cases = {
        {"ManageScheduledJobsNotification", {}, [&] { return scheduler.shows == 1; }},
        {"RecalQuotaForSync", {}, [&] {
             return std::any_of(helperSent.begin(), helperSent.end(),
                                [](const QVariantList &sent) { return sent.value(1).toInt() == 508; });
         }},
        {"ViewLogs", {}, [&] { return heardName(QStringLiteral("ViewLogs")); }},
        {"OpenPreferencesNotification", {}, [&] { return heardName(QStringLiteral("OpenPreferencesNotification")); }},
        {"ReloadPreferences", {}, [&] { return heardName(QStringLiteral("ReloadPreferences")); }},
        {"logNotification", {{"Result", "Success"}}, [&] {
             return std::any_of(heard.begin(), heard.end(), [](const auto &entry) {
                 return entry.first == QLatin1String("logNotification") &&
                        entry.second.toMap().value(QStringLiteral("Result")) == QLatin1String("Success");
             });
         }},
        {"DisablePreferencesNotification", {}, [&] { return item.tip == fullName; }},
    };
    QList<QPair<QString, QVariantMap>> notices;
    for (const Case &c : cases)
        notices.append({ZPLocalizedString(QLatin1String(c.name)), c.info});
    postAsTheApplication(notices);
    for (const Case &c : cases)
        EXPECT_TRUE(waitFor(c.done)) << c.name << " did not arrive";
}

TEST_F(SessionBusTest, SignInOfTheApplicationConnectsTheMonitorToTheEngine)
{
    // The monitor starts before anyone has signed in: no link to the engine yet.
    makeController();
    controller->awakeFromNib();
    signIn();
    startPeer();
    settle();
    ASSERT_TRUE(peer.frames().isEmpty());
    postAsTheApplication({{ZPLocalizedString(QStringLiteral("EnablePreferencesNotification")), {}}});
    EXPECT_TRUE(peer.waitForFrames(1));
    EXPECT_TRUE(controller->itemWithTag(VurivevAzoveriController::TagScheduler)->isEnabled());
}

} // namespace
