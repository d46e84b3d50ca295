// The chosen local destination unmounted while other work of the account runs: the local tab's
// volume watch reaches the search page and the shell's ejected-disk flag.
#include "tests/app/shell/SignedInApplication.h"

#include "common/account/QVSupportFileManager.h"
#include "app/localbackup/LocalBackupViewController.h"
#include "app/restore/RemoteViewController.h"
#include "app/search/SearchViewController.h"
#include "app/trash/TrashViewController.h"
#include "app/trash/AccountListPages.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;

// A transfer engine that never answers: the search it runs stays running until it is stopped.
QString silentEngine(const QString &folder)
{
    const QString path = folder + QStringLiteral("/silent-engine");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\nexec sleep 120\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The path catalogue is process-wide: the destination a test chooses must not outlive it.
struct ForgetDestination {
    ~ForgetDestination() { QVSupportFileManager::idFileManager()->setDestinationDrive(QString(), nullptr); }
};

} // namespace

TEST(EjectedDestination, UnmountingTheDestinationCancelsTheSearchAndMarksARunningRestore)
{
    const ForgetDestination forget;
    QTemporaryDir engineFolder;
    ASSERT_TRUE(engineFolder.isValid());
    const QString engine = silentEngine(engineFolder.path());
    ASSERT_FALSE(engine.isEmpty());
    SignedInApplication app({{QStringLiteral("ExecuterPathVorn"), engine}});
    QPointer<SearchViewController> search;
    app.start(false, [&search](QVMainControllerOptions &options) {
        shelltest::allTabs(options);
        options.searchView = [&search](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::searchPage(controller);
            search = dynamic_cast<SearchViewController *>(parts.page);
            return parts;
        };
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(search);
    QVMainController &controller = *app.controller;
    auto *local = dynamic_cast<LocalBackupViewController *>(controller.views().local);
    auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore);
    ASSERT_TRUE(local && restore);

    const QString volumes = app.bundle.pathForKey(QStringLiteral("VolumesRootPath"));
    for (const char *name : {"Backup", "Other"})
        ASSERT_TRUE(QDir().mkpath(volumes + QLatin1Char('/') + QLatin1String(name)));
    local->addVolumesToPopupButton();
    local->chooseDestination(QStringLiteral("Backup"));
    ASSERT_EQ(local->mLocalVolume(), QStringLiteral("Backup"));

    const auto searchRuns = [&] {
        return search->vornSearchController() && search->vornSearchController()->isRunning();
    };
    const auto startSearch = [&] {
        search->searchforPath(QStringLiteral("*.txt"), QStringLiteral("/"));
        return searchRuns();
    };
    // Another volume going away leaves the search and the flag alone.
    ASSERT_TRUE(startSearch());
    restore->setIsRestoreRunning(true);
    ASSERT_TRUE(QDir(volumes + QStringLiteral("/Other")).removeRecursively());
    local->updateVolumes(false, volumes + QStringLiteral("/Other"));
    EXPECT_TRUE(searchRuns());
    EXPECT_FALSE(controller.isDiskEjectedWhileBackupIsInprogress());

    ASSERT_TRUE(QDir(volumes + QStringLiteral("/Backup")).removeRecursively());
    local->updateVolumes(false, volumes + QStringLiteral("/Backup"));
    EXPECT_FALSE(searchRuns());
    EXPECT_FALSE(search->isBusy());
    EXPECT_TRUE(controller.isDiskEjectedWhileBackupIsInprogress());
    EXPECT_EQ(local->mLocalVolume(), QStringLiteral("Backup")) << "the missing destination stays chosen";
    restore->setIsRestoreRunning(false);
}

// A new local destination: the list pages start afresh for it; a trash listing still running for
// the old one is dropped with its results.
TEST(EjectedDestination, ANewDestinationStartsTheTrashListingAfresh)
{
    const ForgetDestination forget;
    QTemporaryDir engineFolder;
    ASSERT_TRUE(engineFolder.isValid());
    const QString engine = silentEngine(engineFolder.path());
    ASSERT_FALSE(engine.isEmpty());
    SignedInApplication app({{QStringLiteral("ExecuterPathVorn"), engine}});
    QPointer<TrashViewController> trash;
    app.start(false, [&trash](QVMainControllerOptions &options) {
        shelltest::allTabs(options);
        options.trashView = [&trash](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::trashPage(controller);
            trash = dynamic_cast<TrashViewController *>(parts.page);
            return parts;
        };
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(trash);
    auto *local = dynamic_cast<LocalBackupViewController *>(app.controller->views().local);
    ASSERT_TRUE(local);
    const QString volumes = app.bundle.pathForKey(QStringLiteral("VolumesRootPath"));
    ASSERT_TRUE(QDir().mkpath(volumes + QStringLiteral("/Backup")));

    trash->searchforPath(QStringLiteral("*.txt"), QStringLiteral("/"));
    ASSERT_TRUE(trash->searchController() && trash->searchController()->isRunning());
    local->addVolumesToPopupButton();
    local->chooseDestination(QStringLiteral("Backup"));
    ASSERT_EQ(local->mLocalVolume(), QStringLiteral("Backup"));
    ASSERT_TRUE(trash->searchController());
    EXPECT_FALSE(trash->searchController()->isRunning()) << "the old listing is not the page's any more";
    EXPECT_TRUE(trash->mSearchResult().isEmpty());
}

// A sign-in after a sign-out: a trash listing still running for the account before is dropped
// with its results, as for a new destination.
TEST(EjectedDestination, ASignInAfterASignOutStartsTheTrashListingAfresh)
{
    QTemporaryDir engineFolder;
    ASSERT_TRUE(engineFolder.isValid());
    const QString engine = silentEngine(engineFolder.path());
    ASSERT_FALSE(engine.isEmpty());
    SignedInApplication app({{QStringLiteral("ExecuterPathVorn"), engine}});
    QPointer<TrashViewController> trash;
    app.start(false, [&trash](QVMainControllerOptions &options) {
        shelltest::allTabs(options);
        options.trashView = [&trash](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::trashPage(controller);
            trash = dynamic_cast<TrashViewController *>(parts.page);
            return parts;
        };
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(trash);

    trash->searchforPath(QStringLiteral("*.txt"), QStringLiteral("/"));
    ASSERT_TRUE(trash->searchController() && trash->searchController()->isRunning());
    app.controller->changeUserObject();
    ASSERT_TRUE(trash->searchController());
    EXPECT_FALSE(trash->searchController()->isRunning()) << "the old listing is not the page's any more";
    EXPECT_TRUE(trash->mSearchResult().isEmpty());
}
