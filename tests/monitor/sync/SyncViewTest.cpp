#include "tests/support/MonitorSyncViewControllerTestAccess.h"
#include "tests/support/TestBundle.h"

#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/ZPLocalizedString.h"
#include "monitor/sync/MonitorSyncViewController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "monitor_sync_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

TEST(SyncViewTest, FilesFollowTheViewAndNothingIsWrittenWithoutAnAccount)
{
    ensureApplication();
    TestBundle bundle(MainBundle::Application::Monitor);
    const QString state = bundle.pathForKey(QStringLiteral("SyncStateFilePath"));
    const QString references = bundle.pathForKey(QStringLiteral("SyncFolderReferenceInfoPath"));
    const QString details = bundle.pathForKey(QStringLiteral("SyncDetailsUserPath"));
    MonitorSyncViewController view;

    view.loadSyncPreference();
    EXPECT_EQ(MonitorSyncViewControllerTestAccess::syncFolderText(view),
              StandardPath::homeDirectory() + QStringLiteral("/DedavirOrod"));
    view.enableDisableSync(true);
    view.openPanelDidEnd(QStringLiteral("/tmp/x"), 1);
    EXPECT_FALSE(QFile::exists(state)) << "no account, no entry";
    EXPECT_FALSE(QFile::exists(references));

    ASSERT_TRUE(PropertyList::write(state, QVariantMap{{QStringLiteral("bob"), true}}));
    view.setUserName(QStringLiteral("alice"));
    view.loadSyncPreference();
    EXPECT_FALSE(MonitorSyncViewControllerTestAccess::isSyncChecked(view));
    view.enableDisableSync(true);
    EXPECT_EQ(PropertyList::readDictionary(state),
              (QVariantMap{{QStringLiteral("bob"), true}, {QStringLiteral("alice"), true}}));
    EXPECT_FALSE(QFile::exists(view.syncPlistPath())) << "no details: no Sync.plist";

    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Pause"), false}}));
    view.enableDisableSync(true);
    EXPECT_TRUE(QFile::exists(view.syncPlistPath())) << "present while on";
    view.openPanelDidEnd(QStringLiteral("/elsewhere"), 0);
    EXPECT_FALSE(QFile::exists(references)) << "a cancelled choice changes nothing";
    const QString chosen = bundle.home() + QStringLiteral("/Synced");
    view.openPanelDidEnd(chosen, 1);
    EXPECT_EQ(MonitorSyncViewControllerTestAccess::syncFolderText(view), chosen);
    EXPECT_EQ(PropertyList::readDictionary(references).value(QStringLiteral("alice")), chosen);
    EXPECT_EQ(PropertyList::readDictionary(details).value(QStringLiteral("Sync container path")), chosen);

    view.enableDisableSync(false);
    EXPECT_FALSE(QFile::exists(view.syncPlistPath()));
    EXPECT_EQ(PropertyList::readDictionary(state),
              (QVariantMap{{QStringLiteral("bob"), true}, {QStringLiteral("alice"), false}}));
    view.loadSyncPreference();
    EXPECT_EQ(MonitorSyncViewControllerTestAccess::syncFolderText(view), chosen);
    EXPECT_FALSE(MonitorSyncViewControllerTestAccess::isSyncChecked(view));
    reloadZPLocalizedStringTable();
}

// A copy of the sync details that fails is traced with its reason, and the state is kept all
// the same.
TEST(SyncViewTest, AFailedCopyIsTracedWithItsReason)
{
    ensureApplication();
    TestBundle bundle(MainBundle::Application::Monitor);
    const QString state = bundle.pathForKey(QStringLiteral("SyncStateFilePath"));
    const QString details = bundle.pathForKey(QStringLiteral("SyncDetailsUserPath"));
    const QString trace = bundle.pathForKey(QStringLiteral("MonitorTraceFilePath"));
    MonitorSyncViewController view;
    view.setUserName(QStringLiteral("alice"));
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("Pause"), false}}));
    // A folder with something in it where the copy goes: it can be neither removed nor replaced.
    ASSERT_TRUE(QDir().mkpath(view.syncPlistPath() + QStringLiteral("/kept")));
    view.enableDisableSync(true);
    QFile log(trace);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << trace.toStdString();
    const QString text = QString::fromUtf8(log.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("Sync file copy failed due to "));
    ASSERT_GE(at, 0) << text.toStdString();
    const QString reason = text.mid(at + 29).section(QLatin1Char('\n'), 0, 0).trimmed();
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_NE(reason, QStringLiteral("a failed copy"));
    EXPECT_EQ(PropertyList::readDictionary(state).value(QStringLiteral("alice")), true);
    reloadZPLocalizedStringTable();
}

} // namespace
