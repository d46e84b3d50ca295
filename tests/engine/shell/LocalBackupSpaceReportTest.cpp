// The local backup's space: the daily check, the used-space file, the report marker and the post
// to the account server (the stand-in service on 127.0.0.1).
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"

#include "common/account/AccountType.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/PropertyList.h"
#include "common/platform/TcpPeerCredentials.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingParts.h"
#include "engine/listing/LocalListingQueue.h"
#include "engine/shell/LocalBackupSpaceReport.h"
#include "tests/engine/shell/LocalBackupSpaceReportTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <unistd.h>

namespace {

const QString kAccount = QStringLiteral("ann");
// A password that would add fields to an unescaped form.
const QString kPassword = QStringLiteral("p&quota_used=9 +%");

class SpaceReport : public ::testing::Test {
protected:
    // With no service the account server is a closed loopback port, so every post fails.
    void start(bool withService)
    {
        LoopbackService::ensureApplication();
        profile = TcpPeerCredentials::userNameForUid(::geteuid());
        QVariantMap overrides{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")},
                              {QStringLiteral("AccountServerURL"), QStringLiteral("https://127.0.0.1:9")}};
        if (withService) {
            ASSERT_TRUE(service.start());
            overrides.insert(service.bundleOverrides());
        }
        bundle = std::make_unique<TestBundle>(MainBundle::Application::Engine, overrides);
        UserDS::userDsObject()->setUserType(AccountType::Plain, kAccount);
        installListingParts(*UserDS::userDsObject());

        home = homes.path() + QLatin1Char('/') + profile;
        accountFolder = home + QStringLiteral("/.local/share/Quarvel/") + kAccount;
        ASSERT_TRUE(QDir().mkpath(accountFolder));
        ASSERT_TRUE(PropertyList::write(home + QStringLiteral("/.local/share/Quarvel/LastUserLoginDetails.plist"),
                                        QVariantMap{{QStringLiteral("QuarvelUsername"), kAccount},
                                                    {QStringLiteral("QuarvelPassword"), encryptedString(kPassword)}}));
        writeFile(accountFolder + QStringLiteral("/DestinationDrive.plist"), drive.path().toUtf8());
        ASSERT_TRUE(PropertyList::write(
            bundle->pathForKey(QStringLiteral("MultiplePCStateFilePath")),
            QVariantMap{{kAccount, QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Mac Pro")}}}}));
        QDir().mkpath(QFileInfo(bundle->pathForKey(QStringLiteral("DaemonTraceFilePath"))).path());

        LocalBackupSpaceReport::Settings settings;
        settings.clock = [this] {
            std::lock_guard lock(clockLock);
            return now;
        };
        settings.consoleProfile = [this] { return profile; };
        settings.owns = [this](const QString &p, const QString &a) { return owned && p == profile && a == kAccount; };
        report = std::make_shared<LocalBackupSpaceReport>(settings);
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The drive's listing with files of the given sizes.
    void listing(const QList<qint64> &sizes)
    {
        const QString folder = drive.path() + QStringLiteral("/.QuarvelLDB/") + kAccount + QLatin1Char('/');
        LocalQVDatabaseWrapper wrapper;
        ASSERT_TRUE(wrapper.initializeDatabaseAtPath(folder, kAccount, true));
        QVariantList records;
        int n = 0;
        for (qint64 size : sizes)
            records.append(QVariant(QVariantList{QStringLiteral("/Users/f%1.txt").arg(++n),
                                                 QStringLiteral("01/02/2026 10:00:00"), size, QStringLiteral("NA"),
                                                 QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"),
                                                 2, QStringLiteral("F1"), QStringLiteral("Mac"),
                                                 QStringLiteral("enc/Users/f%1.txt").arg(n)}));
        if (!records.isEmpty()) {
            const auto queue =
                LocalListingQueue::make(LocalQVDatabaseWrapper::databasePath(folder, kAccount), false, {});
            ASSERT_TRUE(queue);
            queue->localDBInsertOperation(records);
        }
    }

    QString usedSpaceFile() const { return accountFolder + QStringLiteral("/LocalDriveUsedSpace.plist"); }
    QString marker() const { return accountFolder + QStringLiteral("/localBackup"); }
    QString referenceFile() const { return bundle->pathForKey(QStringLiteral("LocalBackupUsedSpace")); }
    static QString contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    QList<QVariantMap> posts() const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &call : service.journal())
            if (call.value(QStringLiteral("path")) == QLatin1String("/cgi-bin/update_local_backup_info.cgi"))
                found.append(call);
        return found;
    }
    void measure(const QString &user = kAccount)
    {
        report->uploadLocalBackupQuotaForUser(user, profile);
        LocalBackupSpaceReportTestAccess::waitForMeasurements(*report);
    }
    void setNow(const QDateTime &time)
    {
        std::lock_guard lock(clockLock);
        now = time;
    }

    QTemporaryDir homes;
    QTemporaryDir drive;
    LoopbackService service;
    std::unique_ptr<TestBundle> bundle;
    std::shared_ptr<LocalBackupSpaceReport> report;
    QString profile;
    QString home;
    QString accountFolder;
    bool owned = true;
    std::mutex clockLock;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
};

TEST_F(SpaceReport, TheDailyCheckMeasuresTenDaysAfterTheReferenceDate)
{
    start(false);
    listing({5});
    // No reference date: the first tick measures.
    ASSERT_FALSE(QFileInfo::exists(referenceFile()));
    report->uploadLocalBackupQuota();
    LocalBackupSpaceReportTestAccess::waitForMeasurements(*report);
    EXPECT_EQ(contents(usedSpaceFile()), QStringLiteral("5"));

    QFile::remove(usedSpaceFile());
    report->writeReferenceDate(now);
    struct Tick {
        qint64 secondsLater;
        bool measures;
    };
    for (const Tick tick : {Tick{86400, false}, Tick{863999, false}, Tick{864000, true}}) {
        setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0)).addSecs(tick.secondsLater));
        report->uploadLocalBackupQuota();
        LocalBackupSpaceReportTestAccess::waitForMeasurements(*report);
        EXPECT_EQ(QFileInfo::exists(usedSpaceFile()), tick.measures) << tick.secondsLater;
    }
}

TEST_F(SpaceReport, ASizeOfZeroIsStoredAndNotPosted)
{
    start(true);
    listing({});
    writeFile(marker(), {});
    measure();
    EXPECT_EQ(contents(usedSpaceFile()), QStringLiteral("0"));
    EXPECT_TRUE(QFileInfo::exists(marker()));
    EXPECT_TRUE(posts().isEmpty());
}

TEST_F(SpaceReport, APositiveSizeAfterALocalBackupIsPostedOnce)
{
    start(true);
    listing({1000, 234});
    writeFile(marker(), {});
    measure();
    EXPECT_EQ(contents(usedSpaceFile()), QStringLiteral("1234"));
    EXPECT_FALSE(QFileInfo::exists(marker()));
    const QList<QVariantMap> sent = posts();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("contentType")), QStringLiteral("application/x-www-form-urlencoded"));
    const QUrlQuery form(QString::fromUtf8(sent.first().value(QStringLiteral("body")).toByteArray()));
    const QList<QPair<QString, QString>> fields = form.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(fields.size(), 5) << "a value added or split a field";
    EXPECT_EQ(form.queryItemValue(QStringLiteral("username"), QUrl::FullyDecoded), kAccount);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded), kPassword);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("host_description"), QUrl::FullyDecoded), QStringLiteral("Mac Pro"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("enabled")), QStringLiteral("1"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("quota_used")), QStringLiteral("1234.000000"));

    // Without a new local backup's marker the next measurement only refreshes the file.
    listing({1000, 234, 66});
    measure();
    EXPECT_EQ(contents(usedSpaceFile()), QStringLiteral("1300"));
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(SpaceReport, AFailedPostMovesTheReferenceDate)
{
    start(false);
    listing({7});
    writeFile(marker(), {});
    measure();
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_EQ(contents(referenceFile()), QStringLiteral("03/01/2026 12:00:00"));
}

TEST_F(SpaceReport, NothingIsMeasuredForAnotherAccount)
{
    start(false);
    listing({7});
    measure(QStringLiteral("bob"));
    EXPECT_FALSE(QFileInfo::exists(usedSpaceFile()));
    // The profile's files name the account, but the engine's record does not.
    owned = false;
    measure();
    EXPECT_FALSE(QFileInfo::exists(usedSpaceFile()));
}

} // namespace
