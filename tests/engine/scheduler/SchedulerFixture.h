#pragma once

#include "engine/foundation/ProfileAccountFiles.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"

#include "common/foundation/QuarvelScheduleFile.h"
#include "engine/scheduler/QuarvelSchedulerController.h"
#include "engine/scheduler/SchedulerEngineServices.h"
#include "tests/support/QuarvelSchedulerControllerTestAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QVariantMap>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

// The engine controller as the scheduler sees it: every request recorded.
class RecordingServices : public SchedulerEngineServices {
public:
    void startScheduleOperationWithDetails(const QVariantMap &details) override { add(starts, details); }
    void stopOperationForOpDetails(const QVariantMap &details, int type) override
    {
        QVariantMap stop = details;
        stop.insert(QStringLiteral("cancellationType"), type);
        add(stops, stop);
    }
    bool isVornCDPBackupRunning(const QVariantMap &) override { return false; }
    void stopVornCDPBackupOperationWithDetails(const QVariantMap &) override {}
    bool isDaemonStartedWithin5mins() override
    {
        // Asked as a start begins its account refresh, which waits on the network in an event loop.
        if (duringRefresh)
            duringRefresh();
        return startedRecently;
    }
    void deduplicationCheckMethodWithDetails(const QVariantMap &details) override { add(dedup, details); }
    void checkForRemoteManageIpChangeWithUserInfo(const QVariantMap &, const QString &) override {}
    QVariantMap getBatteryStatusDetails() override
    {
        std::lock_guard lock(mLock);
        return battery;
    }
    void invokeConnectedChannels(const QVariantMap &details, const QString &) override
    {
        add(pushes, details);
    }

    QList<QVariantMap> startsSeen()
    {
        std::lock_guard lock(mLock);
        return starts;
    }
    QList<QVariantMap> stopsSeen()
    {
        std::lock_guard lock(mLock);
        return stops;
    }

    bool startedRecently = true; // no account refresh unless a test asks for one
    std::function<void()> duringRefresh;
    QVariantMap battery;
    QList<QVariantMap> starts, stops, dedup, pushes;

private:
    void add(QList<QVariantMap> &list, const QVariantMap &details)
    {
        std::lock_guard lock(mLock);
        list.append(details);
    }
    std::mutex mLock;
};

class RecordingPower : public SchedulePower {
public:
    bool scheduleWake(const QDateTime &date, QString *) override
    {
        std::lock_guard lock(mLock);
        wakes.append(date);
        return wakeWorks;
    }
    std::optional<SleepSettings> sleepSettings(QString *error) override
    {
        std::lock_guard lock(mLock);
        if (!settings && error)
            *error = QStringLiteral("logind is not there");
        return settings;
    }
    SleepResult sleepAfter(int delay, const ChildUser &asUser, QString *error) override
    {
        std::lock_guard lock(mLock);
        sleeps.append(delay);
        askedAs.append(asUser.name);
        const SleepResult result = sleepResults.isEmpty() ? SleepResult::Success : sleepResults.takeFirst();
        if (result != SleepResult::Success && error)
            *error = QStringLiteral("the sleep did not happen");
        return result;
    }
    bool powerOff(const ChildUser &asUser, QString *) override
    {
        std::lock_guard lock(mLock);
        ++powerOffs;
        askedAs.append(asUser.name);
        return true;
    }
    std::mutex mLock;
    // The user each sleep and power-off was asked for.
    QStringList askedAs;
    std::optional<SleepSettings> settings = SleepSettings{QStringLiteral("ignore"), 0};
    // The answers to the next sleeps, in order; a success once none is left.
    QList<SleepResult> sleepResults;
    QList<QDateTime> wakes;
    QList<int> sleeps;
    int powerOffs = 0;
    bool wakeWorks = true;
};

inline QString selfName()
{
    const struct passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// A fixture bundle of the engine whose profiles live in its own folder, one profile (the user
// running the tests) and a scheduler with a clock the test moves.
struct SchedulerWorld {
    SchedulerWorld()
    {
        // The operation logs of a skipped job post their reports as the engine does, in an application.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "engine_scheduler_tests";
            static char *argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // kept for the process, as the engine's is
        }
        QVariantMap table = bundle.table();
        table.insert(QStringLiteral("ProfileHomeFolderPath"), bundle.root() + QStringLiteral("/homes/%@"));
        EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
        QDir().mkpath(home() + QStringLiteral("/.local/share/Quarvel"));
        signIn(user);
        QDir().mkpath(QFileInfo(bundle.pathForKey(QStringLiteral("ScheduleTraceFilePath"))).absolutePath());
        QDir().mkpath(bundle.relocated(QStringLiteral("/var/lib/Quarvel/Users/")) + user);
        // The one profile is the one signed in with the account.
        ProfileAccountFiles::installProfileLookup([p = profile](const QString &) { return QStringList{p}; });
    }
    ~SchedulerWorld() { ProfileAccountFiles::installProfileLookup(nullptr); }

    // A file of the account: machine-wide ("%@" is the account), or the profile's own copy (the
    // home's "%@" first).
    QString accountFile(const char *key) const
    {
        QString path = bundle.table().value(QLatin1String(key)).toString();
        if (path.count(QStringLiteral("%@")) >= 2)
            path = ProfileAccountFiles::path(QLatin1String(key), profile, user);
        path.replace(QStringLiteral("%@"), user);
        QDir().mkpath(QFileInfo(path).absolutePath());
        return path;
    }

    // The account signed in on the profile, as the windowed application records it.
    void signIn(const QString &account) const
    {
        EXPECT_TRUE(PropertyList::write(profilePath(QStringLiteral("LastUserLoginDetails.plist")),
                                        QVariantMap{{QStringLiteral("QuarvelUsername"), account}}));
    }

    QString home() const { return bundle.root() + QStringLiteral("/homes/") + profile; }
    QString file() const { return QuarvelScheduleFile::pathForProfile(profile); }
    QString profilePath(const QString &relative) const
    {
        return home() + QStringLiteral("/.local/share/Quarvel/") + relative;
    }

    std::unique_ptr<QuarvelSchedulerController> makeScheduler()
    {
        SchedulerSettings settings;
        settings.clock = [this] {
            std::lock_guard lock(clockLock);
            return now;
        };
        settings.cdpStopRounds = 0;
        settings.sleepAfterJobDelay = std::chrono::milliseconds(0);
        auto scheduler = std::make_unique<QuarvelSchedulerController>(services, settings, power);
        QuarvelSchedulerControllerTestAccess::setProfiles(*scheduler, {profile});
        return scheduler;
    }
    void setNow(const QDateTime &time)
    {
        std::lock_guard lock(clockLock);
        now = time;
    }

    QuarvelScheduleItem item(qint32 frequency, const QDateTime &time, qint32 backupType = 0) const
    {
        QuarvelScheduleItem i;
        i.setFrequency(frequency);
        i.setScheduleTime(time);
        i.setBackupType(backupType);
        i.setQuarvelUserName(user);
        i.setUsername(user + QStringLiteral(": ") + profile);
        i.setProfileName(profile);
        return i;
    }
    void write(const QuarvelScheduleFile::Items &items) const
    {
        ASSERT_TRUE(QuarvelScheduleFile(file()).write(items));
    }
    QuarvelScheduleFile::Items read() const
    {
        return QuarvelScheduleFile(file()).read().value_or(QuarvelScheduleFile::Items());
    }

    TestBundle bundle{MainBundle::Application::Engine};
    QString profile = selfName();
    QString user = QStringLiteral("carol");
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<RecordingPower> power = std::make_shared<RecordingPower>();
    std::mutex clockLock;
    QDateTime now = QDateTime(QDate(2026, 3, 9), QTime(10, 0, 0));
};
