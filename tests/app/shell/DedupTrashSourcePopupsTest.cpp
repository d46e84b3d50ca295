// The dedup trash lists its tree from the device the restore view shows: while the whole trash
// lists, the restore view's source and device pop-ups hold still, and its end gives them back.
#include "tests/app/shell/SignedInApplication.h"
#include "tests/support/TreeModelTestAccess.h"

#include "app/restore/RemoteViewController.h"
#include "app/restore/RestoreTreeModel.h"
#include "app/trash/AccountListPages.h"
#include "app/trash/TrashDeduplicationViewController.h"
#include "common/utility/ZPUtilityBase.h"

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using shelltest::SignedInApplication;

// A transfer engine that answers every run with `body` (a shell script's end).
QString answeringEngine(const QString &folder, const char *body)
{
    const QString path = folder + QStringLiteral("/engine");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QByteArray("#!/bin/sh\n") + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

struct DedupServerKind {
    explicit DedupServerKind(bool dedup) { ZPUtilityBase::setUserTypeWithDedupState(dedup); }
    ~DedupServerKind() { ZPUtilityBase::setUserTypeWithDedupState(false); }
};

} // namespace

TEST(DedupTrashSourcePopups, TheRefreshHoldsTheRestoreViewsPopupsUntilTheListingEnds)
{
    struct Case {
        const char *name;
        bool dedup;
        const char *engine;
        bool deviceAfter;
    };
    const Case cases[] = {
        {"listed on a dedup server", true, "exit 0", true},
        {"listed elsewhere", false, "exit 0", false},
        {"failed with the engine's text elsewhere", false, "echo 'qvornutil: no such item' >&2; exit 1", false},
        {"failed with the engine's text on a dedup server", true, "echo 'qvornutil: no such item' >&2; exit 1", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir engineFolder;
        ASSERT_TRUE(engineFolder.isValid());
        const QString engine = answeringEngine(engineFolder.path(), c.engine);
        ASSERT_FALSE(engine.isEmpty());
        SignedInApplication app({{QStringLiteral("ExecuterPathVorn"), engine}});
        QPointer<TrashDeduplicationViewController> trash;
        app.start(false, [&trash](QVMainControllerOptions &options) {
            shelltest::allTabs(options);
            options.dedupTrashView = [&trash](QVMainController &controller) {
                const QVListPageParts parts = AccountListPages::dedupTrashPage(controller);
                trash = dynamic_cast<TrashDeduplicationViewController *>(parts.page);
                return parts;
            };
        });
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(trash);
        auto *restore = dynamic_cast<RemoteViewController *>(app.controller->views().restore);
        ASSERT_TRUE(restore);
        const DedupServerKind kind(c.dedup);
        // The restore view's own listings are over: from here only the trash moves the pop-ups.
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*restore->treeModel()));
        trash->initializers();
        restore->destinationPopup()->setEnabled(true);
        restore->nickNamePopup()->setEnabled(true);

        auto *refresh = trash->findChild<QPushButton *>(QStringLiteral("trashRefreshButton"));
        ASSERT_NE(refresh, nullptr);
        QTest::mouseClick(refresh, Qt::LeftButton);
        EXPECT_FALSE(restore->destinationPopup()->isEnabled());
        EXPECT_FALSE(restore->nickNamePopup()->isEnabled());
        ASSERT_TRUE(RestoreTreeModelTestAccess::waitForListings(*trash->treeModel()));
        EXPECT_TRUE(restore->destinationPopup()->isEnabled());
        EXPECT_EQ(restore->nickNamePopup()->isEnabled(), c.deviceAfter);
    }
}
