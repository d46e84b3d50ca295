#pragma once

#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"
#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupChecksumHandOver.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/enumeration/EnumerationMainController.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <pwd.h>
#include <unistd.h>

// The engine's backup-state databases, made as the engine makes them, in the profiles' homes of
// the test's table; the computer is "Test Mac".
inline void installTestDatabaseControllers()
{
    UserDS::userDsObject()->setDatabaseControllerFactory(
        [](const QString &user, const QString &profile, bool dedup) {
            DataBaseController::AccountServices services;
            services.homeFolder = SystemLocations::homeDirectoryForProfile(profile);
            services.typeOfUser = [user] { return UserDS::userDsObject()->typeOfUser(user); };
            services.currentMPCName = [] { return QStringLiteral("Test Mac"); };
            auto controller = std::make_shared<DataBaseController>(user, profile, services);
            EXPECT_TRUE(controller->initializeMainDataBase(dedup));
            return controller;
        });
}

// Waits of the enumeration short enough for tests; the order of events stays as in a real run.
inline void useQuickEnumerationTimings()
{
    DedupFileEnumerationTimings timings;
    timings.orderFileRetry = 0.01;
    timings.emptyBackupSetRetry = 0.01;
    timings.insertPause = 0;
    timings.backupTimerDelay = 0;
    timings.cdpChecksumPoll = 0.005;
    DedupFileEnumerationTestAccess::setTimings(timings);
}

// A test with a profile and an account of its own in the process's world (the configuration
// table is loaded before SetUp), and enumerations of that account.
class EnumerationAccountTest : public ::testing::Test {
protected:
    EnumerationAccountTest(const char *profilePrefix, const char *userPrefix)
        : mProfilePrefix(QLatin1String(profilePrefix)), mUserPrefix(QLatin1String(userPrefix))
    {
    }

    void SetUp() override
    {
        static std::atomic<int> serial{0};
        const int n = ++serial;
        profile = mProfilePrefix + QString::number(n);
        user = mUserPrefix + QString::number(n) + QStringLiteral("@example.com");
        home = SystemLocations::homeDirectoryForProfile(profile);
        ASSERT_TRUE(QDir().mkpath(home + "/data"));
    }
    void TearDown() override { DedupChecksumHandOver::setShared(nullptr); }

    // The profile becomes the account running the test: its checksum folders are run folders of
    // a user the machine knows.
    void useProfileOfThisAccount()
    {
        const struct passwd *entry = ::getpwuid(::geteuid());
        ASSERT_NE(entry, nullptr);
        profile = QString::fromLocal8Bit(entry->pw_name);
        home = SystemLocations::homeDirectoryForProfile(profile);
        ASSERT_TRUE(QDir().mkpath(home + "/data"));
    }

    std::shared_ptr<DedupFileEnumeration> make(int type, EnumerationMainController *shell = nullptr)
    {
        UserDS::userDsObject()->setUserType(AccountType(type), user);
        auto enumeration = std::make_shared<DedupFileEnumeration>();
        enumeration->setBackupType("Online");
        enumeration->setUserName(user);
        enumeration->setProfileName(profile);
        enumeration->setMainController(shell);
        return enumeration;
    }

    QString profile;
    QString user;
    QString home;

private:
    QString mProfilePrefix;
    QString mUserPrefix;
};
