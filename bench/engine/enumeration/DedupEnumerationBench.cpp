// Files per second of the full enumeration of an online backup set into the backup-state database
// (walk, exclusion rules, batches of rows through DataBaseController), as the enumeration manager
// starts it for an account without deduplication. Each run happens in a forked child with an
// account of its own, so the figures (time and peak memory) are that run's alone.
#include "bench/engine/enumeration/EnumerationBenchSupport.h"

#include "engine/database/DataBaseController.h"
#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/ProfileAccountFiles.h"
#include "engine/foundation/UserDS.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/ZPLocalizedString.h"
#include "tests/engine/enumeration/DedupFileEnumerationTestAccess.h"

#include <QDir>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

QString currentProfile()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

QString configured(const QString &key, const QVariantList &arguments)
{
    return StandardPath::standardize(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(key), arguments));
}

// The account registry's files that make the account one without deduplication, its backup set
// holding the generated tree, and backup-state databases made as the engine makes them.
void prepareAccount(const QString &user, const QString &profile, const QString &tree)
{
    // The account information is the copy of the profile the engine's record says signed in with it.
    ProfileAccountFiles::installProfileLookup([profile](const QString &) { return QStringList{profile}; });
    const QString userInfo = ProfileAccountFiles::path(QStringLiteral("UserInfoPath"), profile, user);
    QDir().mkpath(QFileInfo(userInfo).path());
    PropertyList::write(userInfo, QVariantMap{{QStringLiteral("userName"), user}});

    const QString home = SystemLocations::homeDirectoryForProfile(profile);
    const QString backupSet = configured(QStringLiteral("BackupsetPath"), {home, user});
    QDir().mkpath(QFileInfo(backupSet).path());
    PropertyList::write(backupSet, QVariantList{tree});

    UserDS *registry = UserDS::userDsObject();
    registry->setDatabaseControllerFactory([registry](const QString &u, const QString &p, bool dedup) {
        DataBaseController::AccountServices services;
        services.homeFolder = SystemLocations::homeDirectoryForProfile(p);
        services.typeOfUser = [registry, u] { return registry->typeOfUser(u); };
        services.currentMPCName = [] { return QStringLiteral("Bench"); };
        auto controller = std::make_shared<DataBaseController>(u, p, services);
        controller->initializeMainDataBase(dedup);
        return controller;
    });
}

qint64 enumerateIntoDatabase(const QString &user)
{
    const QString profile = currentProfile();
    prepareAccount(user, profile, benchTree().root);

    // The walk's pacing (its settings file) is off, as in the walker's own measure.
    const QString settings =
        StandardPath::expandTilde(ZPLocalizedString(QStringLiteral("FileEnumerationSettings")));
    QDir().mkpath(QFileInfo(settings).path());
    PropertyList::write(settings,
                        QVariantMap{{QStringLiteral("filedelay"), 0.0}, {QStringLiteral("folderdelay"), 0.0}},
                        PropertyList::Format::Xml, nullptr, 0644);

    DedupFileEnumerationTimings timings;
    timings.orderFileRetry = 0.01;
    timings.emptyBackupSetRetry = 0.01;
    timings.insertPause = 0;
    timings.backupTimerDelay = 0.01;
    timings.cdpChecksumPoll = 0.01;
    DedupFileEnumerationTestAccess::setTimings(timings);

    DedupFileEnumeration enumeration;
    enumeration.setUserName(user);
    enumeration.setProfileName(profile);
    enumeration.setBackupType(QStringLiteral("Online"));
    enumeration.startEnumeration();
    const auto database = UserDS::userDsObject()->dbControllerForUser(user, profile);
    return database ? database->getTotalFileCountForProfile(profile, QStringLiteral("Online")) : -1;
}

void BM_FullEnumerationIntoDatabase(benchmark::State &state)
{
    const BenchTree &tree = benchTree();
    int run = 0;
    double seconds = 0;
    double cpu = 0;
    qint64 files = 0;
    long peak = 0;
    long growth = 0;
    for (auto _ : state) {
        const QString user = QStringLiteral("bench%1@example.com").arg(++run);
        const ChildFigures figures = inForkedChild([user] { return enumerateIntoDatabase(user); });
        if (!figures.ok || figures.files != tree.files) {
            state.SkipWithError(QStringLiteral("the enumeration stored %1 of %2 files")
                                    .arg(figures.files)
                                    .arg(tree.files)
                                    .toUtf8()
                                    .constData());
            return;
        }
        state.SetIterationTime(figures.seconds);
        seconds += figures.seconds;
        cpu += figures.cpuSeconds;
        files += figures.files;
        peak = std::max(peak, figures.peakKbAfter);
        growth = std::max(growth, figures.peakKbAfter - figures.peakKbBefore);
    }
    state.counters["files_per_s"] = double(files) / seconds;
    state.counters["cpu_us_per_file"] = cpu * 1e6 / double(std::max<qint64>(files, 1));
    state.counters["peak_rss_kb"] = double(peak);
    state.counters["rss_growth_kb"] = double(growth);
}

BENCHMARK(BM_FullEnumerationIntoDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
} // namespace
