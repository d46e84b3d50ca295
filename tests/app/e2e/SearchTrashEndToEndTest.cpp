// The search and trash pages of the application offscreen against the real engine and the service
// stand-in: a backup of 1,200 files is searched, paged forward and back, and three results are
// restored through the engine byte for byte; two more go to the trash from the search page, and
// the trash page puts one back and deletes the other for good, which the store then shows.
#include "tests/app/e2e/AppEngineWorld.h"
#include "tests/app/e2e/SetWindowTicks.h"
#include "tests/support/SearchViewControllerTestAccess.h"

#include "standins/service/ServiceFileStore.h"
#include "common/account/QVSupportFileManager.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/QVMainControllerBackupHost.h"
#include "app/restore/QVMainControllerRestoreHost.h"
#include "app/restore/RemoteViewController.h"
#include "app/search/SearchViewController.h"
#include "app/trash/AccountListPages.h"
#include "app/trash/TrashViewController.h"

#include <QDirIterator>
#include <QPointer>

namespace {

using namespace e2etest;

const QString kUser = QStringLiteral("searcher@example.com");
const QString kPassword = QStringLiteral("search pass");
constexpr int kFiles = 1200;

QByteArray contentOf(int i)
{
    return QByteArray("sample file ") + QByteArray::number(i) + QByteArray(i % 7 * 100, 'x') + '\n';
}

QString nameOf(int i)
{
    return QStringLiteral("/f%1.qzs").arg(i, 4, 10, QLatin1Char('0'));
}

// Where a result's file landed below the restore folder (the account's path is kept below it).
QString restoredFile(const QString &folder, const QString &name)
{
    QDirIterator walk(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (path.endsWith(name))
            return path;
    }
    return {};
}

} // namespace

TEST(SearchTrashEndToEnd, ResultsArePagedRestoredTrashedPutBackAndDeletedForever)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs only as root";
    AppEngineWorld world;
    QPointer<SearchViewController> search;
    QPointer<TrashViewController> trash;
    world.startWithTabs(kUser, kPassword, [&](QVMainControllerOptions &options) {
        options.backupTab = &QVMainControllerBackupHost::makeTab;
        options.restoreTab = &QVMainControllerRestoreHost::makeTab;
        options.searchView = [&](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::searchPage(controller);
            search = dynamic_cast<SearchViewController *>(parts.page);
            return parts;
        };
        options.trashView = [&](QVMainController &controller) {
            const QVListPageParts parts = AccountListPages::trashPage(controller);
            trash = dynamic_cast<TrashViewController *>(parts.page);
            return parts;
        };
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(search && trash);
    QVMainController &controller = *world.controller;
    auto *backup = dynamic_cast<BackupViewController *>(controller.views().backup);
    auto *restore = dynamic_cast<RemoteViewController *>(controller.views().restore);
    ASSERT_TRUE(backup && restore);
    world.signInPlain(kUser, kPassword);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // This computer is trusted: the restores go straight to the engine.
    ASSERT_TRUE(world.service->setTrusted(kUser, true));

    const QString sample = world.bundle->home() + "/Documents/SearchSample";
    QMap<QString, QByteArray> files;
    for (int i = 0; i < kFiles; ++i)
        files.insert(nameOf(i), contentOf(i));
    writeSample(*world.bundle, sample, files);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    tickInSetWindow(controller, *backup, sample);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    backup->startBackupImmdtly()->click();
    ASSERT_TRUE(nettest::waitFor([&] { return backup->mBackupCancelPanel()->isVisible(); }, 600000))
        << "no backup summary; alerts: " << world.answer.shown.join(" | ").toStdString();
    backup->mBackupCancelPanel()->hide();

    // (a) 1,200 matches in pages of 1,000, forward and back.
    search->searchforPath("/*.qzs", "/");
    ASSERT_TRUE(nettest::waitFor([&] { return !search->isBusy(); }, 120000));
    ASSERT_EQ(search->mSearchResult().size(), 1000)
        << SearchViewControllerTestAccess::resultText(*search).toStdString();
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(*search), "Showing 1 - 1000 items");
    EXPECT_TRUE(SearchViewControllerTestAccess::nextEnabled(*search));
    search->NavigateContent(1);
    ASSERT_TRUE(nettest::waitFor([&] { return !search->isBusy(); }, 120000));
    EXPECT_EQ(search->mSearchResult().size(), kFiles - 1000);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(*search), "Showing 1001 - 1200 items");
    EXPECT_FALSE(SearchViewControllerTestAccess::nextEnabled(*search));
    QSet<QString> seen;
    for (const FileSystemNode &item : search->mSearchResult())
        seen.insert(item.fullPath);
    search->NavigateContent(0);
    ASSERT_TRUE(nettest::waitFor([&] { return !search->isBusy(); }, 120000));
    ASSERT_EQ(search->mSearchResult().size(), 1000);
    EXPECT_EQ(SearchViewControllerTestAccess::resultText(*search), "Showing 1 - 1000 items");
    for (const FileSystemNode &item : search->mSearchResult())
        seen.insert(item.fullPath);
    EXPECT_EQ(seen.size(), kFiles) << "every match once over the two pages";

    // Three checked results restored through the engine into a new folder.
    const QString destination = world.bundle->root() + "/restored/from-search";
    restore->setRestoreDestination(destination);
    QStringList chosen;
    for (int row : {0, 7, 500}) {
        const QString path = search->mSearchResult().at(row).fullPath;
        ASSERT_TRUE(path.endsWith(".qzs")) << path.toStdString();
        chosen << path;
        search->setChecked(path, true);
    }
    search->DownloadButton();
    EXPECT_FALSE(SearchViewControllerTestAccess::restoreButtonEnabled(*search));
    ASSERT_TRUE(nettest::waitFor(
        [&] { return SearchViewControllerTestAccess::restoreButtonEnabled(*search); }, 300000))
        << "the restore did not end; alerts: " << world.answer.shown.join(" | ").toStdString();
    for (const QString &path : chosen) {
        const QString name = path.mid(path.lastIndexOf('/'));
        const QString found = restoredFile(destination, name);
        ASSERT_FALSE(found.isEmpty()) << name.toStdString();
        QFile file(found);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), files.value(name)) << name.toStdString();
    }
    int restoredCount = 0;
    for (QDirIterator walk(destination, QDir::Files, QDirIterator::Subdirectories); walk.hasNext(); walk.next())
        ++restoredCount;
    EXPECT_EQ(restoredCount, 3) << "only the checked results";

    // (b) Two results to the trash from the search page.
    for (const QString &path : chosen)
        search->setChecked(path, false);
    const QString kept = search->mSearchResult().at(1).fullPath;
    const QString purged = search->mSearchResult().at(2).fullPath;
    search->setChecked(kept, true);
    search->setChecked(purged, true);
    search->deleteButton();
    // The page is listed again without them.
    const auto shown = [&](const QString &path) {
        for (const FileSystemNode &item : search->mSearchResult())
            if (item.fullPath == path)
                return true;
        return false;
    };
    ASSERT_TRUE(nettest::waitFor([&] { return !search->isBusy() && !shown(kept) && !shown(purged); }, 120000))
        << SearchViewControllerTestAccess::resultText(*search).toStdString();
    // The service's store as it is now.
    const auto store = [&] { return std::make_unique<ServiceFileStore>(world.service->storeDir()); };
    {
        auto files = store();
        ServiceBucket &home = files->bucket(kUser, "home");
        ASSERT_TRUE(home.trashed(kept) && home.trashed(purged)) << "both went to the trash";
        EXPECT_FALSE(home.file(kept));
    }

    // The trash page lists them; one is put back, the other deleted forever.
    trash->searchforPath("*", "/");
    ASSERT_TRUE(nettest::waitFor([&] { return !trash->isBusy(); }, 120000));
    QStringList listed;
    for (const FileSystemNode &item : trash->mSearchResult())
        listed << item.fullPath;
    listed.sort();
    QStringList expected{kept, purged};
    expected.sort();
    ASSERT_EQ(listed, expected);
    trash->setChecked(kept, true);
    trash->putBack();
    ASSERT_TRUE(nettest::waitFor([&] { return !trash->isBusy() && trash->mSearchResult().size() == 1; }, 120000));
    trash->setChecked(purged, true);
    trash->deleteForever();
    ASSERT_TRUE(nettest::waitFor([&] { return !trash->isBusy() && trash->mSearchResult().isEmpty(); }, 120000));

    auto files2 = store();
    ServiceBucket &home = files2->bucket(kUser, "home");
    EXPECT_TRUE(home.file(kept)) << "put back in its place";
    EXPECT_FALSE(home.trashed(kept));
    EXPECT_FALSE(home.file(purged));
    EXPECT_FALSE(home.trashed(purged)) << "deleted for good";
    EXPECT_TRUE(home.file(chosen.first())) << "the rest is untouched";
}
