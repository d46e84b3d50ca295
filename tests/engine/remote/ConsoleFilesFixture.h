#pragma once

#include "tests/support/TestBundle.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleSettingsFollowUp.h"
#include "engine/remote/RemoteEngineServices.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

// A profile (this process's user) whose home folder is a temporary folder, the engine's
// machine-wide account files beside it, and recorders of what the engine and the windowed
// application are told.
class ConsoleFilesFixture : public ::testing::Test {
protected:
    class FollowUp : public ConsoleSettingsFollowUp {
    public:
        void continuousProtectionChanged(const QVariantMap &) override { calls.append(QStringLiteral("cdp")); }
        void exclusionsChanged(const QVariantMap &, bool restartDedup) override
        {
            calls.append(restartDedup ? QStringLiteral("exclusions+dedup") : QStringLiteral("exclusions"));
        }
        void bandwidthChanged(const QVariantMap &) override { calls.append(QStringLiteral("bandwidth")); }
        void backupTimerChanged(const QVariantMap &details) override
        {
            calls.append(QStringLiteral("timer"));
            timer = details;
        }
        void enumerateNow(const QString &, const QString &) override { calls.append(QStringLiteral("enumerate")); }
        void deduplicationChanged(const QVariantMap &details) override
        {
            calls.append(QStringLiteral("dedup"));
            dedup = details;
        }
        void computerNameChanged(const QString &name, const QString &, const QString &) override
        {
            calls.append(QStringLiteral("name ") + name);
        }
        void monitorStartChanged(const QString &, const QString &) override { calls.append(QStringLiteral("monitor")); }
        bool handInstallToMonitor(const QString &) override
        {
            calls.append(QStringLiteral("install"));
            return monitorRunning;
        }
        bool monitorRunning = true;
        QStringList calls;
        QVariantMap timer, dedup;
    };

    class Notes : public RemoteEngineServices {
    public:
        void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
        void sendToProfile(const QVariantMap &message, int, const QString &profile, const QString &, bool toMonitor) override
        {
            if (!toMonitor)
                toApplications.append({profile, message});
        }
        bool isNetworkReachable() const override { return true; }
        QList<QPair<QString, QVariantMap>> toApplications;
    };

    static constexpr const char *kAccount = "ConsoleUser";

    void SetUp() override
    {
        ASSERT_TRUE(homes.isValid());
        profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                        {QStringLiteral("CDPFilePath"), homes.path() + QStringLiteral("/engine/%@/CDP.plist")},
                        {QStringLiteral("MultiplePCStateFilePath"), homes.path() + QStringLiteral("/engine/MultiplePCState.plist")}});
        home = homes.path() + QLatin1Char('/') + profile;
        ASSERT_TRUE(QDir().mkpath(data()));
        followUp = std::make_shared<FollowUp>();
        ConsoleSettingsFollowUp::install(followUp);
        notes = std::make_shared<Notes>();
        RemoteEngineServices::install(notes);
    }
    void TearDown() override
    {
        ConsoleSettingsFollowUp::install(nullptr);
        RemoteEngineServices::install(nullptr);
    }

    QString data() const { return home + QStringLiteral("/.local/share/Quarvel"); }
    QString settingsFile() const { return data() + QStringLiteral("/ApplicationUserDefault.plist"); }
    QVariantMap entry() const
    {
        return PropertyList::readDictionary(settingsFile()).value(QLatin1String(kAccount)).toMap();
    }
    static void write(const QString &path, const QVariant &value)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(PropertyList::write(path, value));
    }

    QTemporaryDir homes;
    QString home, profile;
    std::unique_ptr<TestBundle> bundle;
    std::shared_ptr<FollowUp> followUp;
    std::shared_ptr<Notes> notes;
};
