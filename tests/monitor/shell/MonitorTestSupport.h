#pragma once

#include "tests/support/RecordingEnginePeer.h"
#include "tests/support/TestBundle.h"
#include "tests/support/WidgetFace.h"

#include "common/platform/DistributedNotificationCenter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/shell/MonitorAlerts.h"
#include "monitor/shell/MonitorSchedulerWindow.h"
#include "monitor/shell/MonitorTargetOpener.h"
#include "monitor/shell/VurivevAzoveriController.h"
#include "monitor/status/DesktopNotifier.h"
#include "monitor/status/MonitorStatusItem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace monitortest {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_shell_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

using widgetface::faceLightness;

struct RecordingStatusItem : MonitorStatusItem {
    QString imageName, alternate, tip;
    QMenu *shownMenu = nullptr;
    bool enabled = false;
    QStringList images; // every image set, in order
    void setImage(const QString &name) override
    {
        imageName = name;
        images << name;
    }
    QString image() const override { return imageName; }
    void setAlternateImage(const QString &name) override { alternate = name; }
    void setToolTip(const QString &text) override { tip = text; }
    QString toolTip() const override { return tip; }
    void setMenu(QMenu *menu) override { shownMenu = menu; }
    QMenu *menu() const override { return shownMenu; }
    void setEnabled(bool on) override { enabled = on; }
};

struct RecordingOpener : MonitorTargetOpener {
    QStringList urls, files;
    bool openUrl(const QUrl &url) override
    {
        urls << url.toString();
        return true;
    }
    bool openFile(const QString &path) override
    {
        files << path;
        return true;
    }
};

struct ScriptedAlerts : MonitorAlerts {
    QStringList windows, questions;
    int answer = 1;
    // When set, questions go to these alerts (the desktop's, say) instead of the scripted answer.
    MonitorAlerts *desktop = nullptr;
    void displayWindowWithAlertMsg(const QString &message) override { windows << message; }
    int ask(const QString &title, const QString &message, const QString &yes, const QString &no,
            Harmless harmless) override
    {
        questions << message;
        return desktop ? desktop->ask(title, message, yes, no, harmless) : answer;
    }
};

// Posts are recorded; the test delivers what the session bus would.
struct RecordingNotifications : DistributedNotificationCenter {
    RecordingNotifications() : DistributedNotificationCenter(QDBusConnection(QStringLiteral("none"))) {}
    QStringList posted;
    void post(const QString &name, const QVariantMap &) override { posted << name; }
    void hear(const QString &name, const QVariantMap &info = {}) { deliver(name, info); }
};

struct FakeScheduler : MonitorSchedulerWindow {
    bool running = false;
    QString user;
    bool restore = false;
    bool makesJob = true;
    bool anyItem = true;
    QVariantMap next;
    int backupNows = 0, stops = 0, errorReports = 0, shows = 0;
    bool isScheduleBackupInProgress() override { return running; }
    QString currentscheduleuser() override { return running ? user : QString(); }
    bool scheduleOperationType() override { return restore; }
    bool backupNow() override
    {
        ++backupNows;
        return makesJob;
    }
    void stopRunningSchedule() override { ++stops; }
    bool confirmsStop = true;
    bool stopSchedulerSubmenu() override
    {
        ++stops;
        return confirmsStop;
    }
    void showSchedulerMainWindow() override { ++shows; }
    void showErrorReport() override { ++errorReports; }
    void sendErrorReportServer(const QVariant &) override {}
    QVariantMap getNextScheduleForUser(const QString &) override { return next; }
    bool hasAnyScheduleItem() override { return anyItem; }
};

inline const QString kAccount = QStringLiteral("alice");
inline const QString kProfile = QStringLiteral("tester");

// A monitor over a private bundle, with every desktop piece recorded.
class MonitorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Monitor, bundleOverrides());
        reloadZPLocalizedStringTable();
        for (const char *key :
             {"SchedulerState", "ApplicationStatusPath", "SchedulerProgress", "ApplicationPreferenceFile",
              "SchedulerStatusInfoPath", "CurrentJobs", "LastUserLoginDetailsFilePath"})
            path(key);
        // Account folders the engine and the windowed application make at sign-in.
        for (const char *key :
             {"BandwidthThrottleFilePathForVorn", "CancelledAccountInfoPath", "SyncStatusMessagePath"})
            path(key, kAccount);
        QFile::copy(TestBundle::sourceDir() +
                        QStringLiteral("/resources/VurivevAzoveri/MonitorMessages.plist"),
                    bundle->bundlePath() + QStringLiteral("/MonitorMessages.plist"));
    }

    // Table values a fixture points elsewhere (a stand-in service, say).
    virtual QVariantMap bundleOverrides() const { return {}; }

    void TearDown() override
    {
        controller.reset();
        peer.stop();
        bundle.reset();
        reloadZPLocalizedStringTable();
    }

    QString path(const char *key, const QString &arg = QString()) const
    {
        QString value = ZPLocalizedString(QLatin1String(key));
        if (!arg.isNull())
            value.replace(QStringLiteral("%@"), arg);
        const QString full = StandardPath::standardize(value);
        QDir().mkpath(QFileInfo(full).absolutePath());
        return full;
    }

    void signIn(const QVariantMap &extra = {})
    {
        QVariantMap details{{QStringLiteral("QuarvelUsername"), kAccount},
                            {QStringLiteral("Username"), kAccount}};
        details.insert(extra);
        PropertyList::write(path("LastUserLoginDetailsFilePath"), details);
    }

    void writeText(const QString &file, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QString readText(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void startPeer() { ASSERT_TRUE(peer.start(path("TCPPortFile"), 0644)); }

    void makeController()
    {
        MonitorOptions options;
        options.statusItem = &item;
        options.opener = &opener;
        options.alerts = &alerts;
        options.notifications = busNotifications ? busNotifications : &notifications;
        options.scheduler = &scheduler;
        options.portFileOwner = portFileOwner;
        options.linkSchedule = [this](int delay, std::function<void()>) { delays << delay; };
        options.runningProcesses = [this] { return processes; };
        options.startDetached = [this](const QString &program, const QStringList &arguments) {
            started << QStringList{program} + arguments;
            return true;
        };
        options.exit = [this](int status) { exits << status; };
        options.autostartFolder = bundle->home() + QStringLiteral("/.config/autostart");
        options.executablePath = QStringLiteral("/usr/bin/VurivevAzoveri");
        options.consoleUser = kProfile;
        options.sendToSyncHelper = [this](const QVariant &payload, int code) {
            helperSent << QVariantList{payload, code};
        };
        options.desktopNotes = desktopNotes;
        options.firstNotificationDelayMs = firstNotificationDelayMs;
        options.quotaEnginePath = quotaEnginePath;
        controller = std::make_unique<VurivevAzoveriController>(options);
    }

    // Starts the monitor signed in, bound to the recording engine.
    void startBound()
    {
        signIn();
        startPeer();
        makeController();
        controller->awakeFromNib();
        ASSERT_TRUE(peer.waitForFrames(1));
        peer.clearFrames();
    }

    void settle() { QCoreApplication::processEvents(); }

    QVariantMap lastFrame() const { return peer.frames().isEmpty() ? QVariantMap() : peer.frames().last(); }

    std::unique_ptr<TestBundle> bundle;
    RecordingEnginePeer peer;
    RecordingStatusItem item;
    RecordingOpener opener;
    ScriptedAlerts alerts;
    RecordingNotifications notifications;
    DistributedNotificationCenter *busNotifications = nullptr; // a real bus in place of the recorder
    FakeScheduler scheduler;
    QStringList processes;
    QList<int> delays;
    QList<QStringList> started;
    QList<int> exits;
    QList<QVariantList> helperSent;
    DesktopNotifier *desktopNotes = nullptr;
    int firstNotificationDelayMs = 30 * 1000;
    uid_t portFileOwner = ::geteuid(); // the user the monitor takes for the engine's
    QString quotaEnginePath;
    std::unique_ptr<VurivevAzoveriController> controller;
};

} // namespace monitortest
