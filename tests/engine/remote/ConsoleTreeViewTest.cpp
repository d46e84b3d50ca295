#include "tests/support/TestBundle.h"
#include "common/foundation/GeneralSettingsStore.h"
#include "common/platform/PropertyList.h"
#include "engine/remote/ConsoleTreeView.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

class ConsoleTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const passwd *entry = getpwuid(geteuid());
        ASSERT_NE(entry, nullptr);
        context.profile = QString::fromLocal8Bit(entry->pw_name);
        context.account = QStringLiteral("consoleuser");
        ASSERT_TRUE(folder.isValid());
    }

    void touch(const QString &name) const
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir homes;
    TestBundle bundle{MainBundle::Application::Engine,
                      QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), homes.path() + QStringLiteral("/%@")}}};
    QTemporaryDir folder;
    ConsoleTreeView::Context context;
};

TEST_F(ConsoleTreeViewTest, AFolderLevelListsEscapedNamesAndLeavesHiddenOnesOut)
{
    touch(QStringLiteral("a&b <c>.txt"));
    touch(QStringLiteral(".secret"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));

    const QVariantList entries =
        ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), folder.path()}}).toList();
    ASSERT_EQ(entries.size(), 2);
    QMap<QString, QVariantMap> byPath;
    for (const QVariant &entry : entries)
        byPath.insert(entry.toMap().value(QStringLiteral("path")).toString(), entry.toMap());
    ASSERT_TRUE(byPath.contains(QStringLiteral("a&amp;b &lt;c&gt;.txt")));
    EXPECT_EQ(byPath.value(QStringLiteral("a&amp;b &lt;c&gt;.txt")).value(QStringLiteral("type")).toString(),
              QStringLiteral("file"));
    EXPECT_EQ(byPath.value(QStringLiteral("sub")).value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
    EXPECT_TRUE(byPath.value(QStringLiteral("sub")).value(QStringLiteral("children")).toBool());
    EXPECT_EQ(byPath.value(QStringLiteral("sub")).value(QStringLiteral("parent")).toString(), folder.path());

    context.pollingFlow = true;
    const QString lines = ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), folder.path()}}).toString();
    EXPECT_TRUE(lines.contains(QStringLiteral("<item type=\"d\" name=\"sub/\"/>\r\n")));
    EXPECT_TRUE(lines.contains(QStringLiteral("<item type=\"f\" name=\"a&amp;b &lt;c&gt;.txt\"/>\r\n")));
    EXPECT_FALSE(lines.contains(QStringLiteral("secret")));
}

TEST_F(ConsoleTreeViewTest, EmptyAndMissingFoldersGiveTheEmptyReplyOfTheFlow)
{
    for (const QString &path : {folder.path(), folder.filePath(QStringLiteral("missing"))}) {
        context.pollingFlow = false;
        const QVariantMap empty = ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), path}}).toMap();
        EXPECT_EQ(empty.size(), 4);
        EXPECT_EQ(empty.value(QStringLiteral("type")).toString(), QString());
        context.pollingFlow = true;
        EXPECT_EQ(ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), path}}).toString(),
                  QStringLiteral("<item type=\"\" name=\"\"/>\r\n"));
    }
}

TEST_F(ConsoleTreeViewTest, ALargeFolderIsCutAfterTheLimit)
{
    for (int i = 0; i < ConsoleTreeView::kEntryLimit + 20; ++i)
        touch(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), folder.path()}}).toList().size(),
              ConsoleTreeView::kEntryLimit);
}

TEST_F(ConsoleTreeViewTest, TheTopLevelStartsWithTheDefaultFolders)
{
    const QVariantList entries = ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), QStringLiteral("root")}}).toList();
    ASSERT_GE(entries.size(), 5);
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("displayname")).toString(), QStringLiteral("Documents"));
    EXPECT_TRUE(entries.at(4).toMap().value(QStringLiteral("isDefault")).toBool());
    EXPECT_EQ(ConsoleTreeView::xmlEscapeCharacters(QStringLiteral("&\"'><")), QStringLiteral("&amp;&quot;&#39;&gt;&lt;"));
}

} // namespace

TEST_F(ConsoleTreeViewTest, HiddenEntriesAreListedWhenTheAccountsSettingsShowThem)
{
    touch(QStringLiteral(".secret"));
    const QString settings =
        homes.path() + QLatin1Char('/') + context.profile + QStringLiteral("/.local/share/Quarvel/ApplicationUserDefault.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    ASSERT_TRUE(PropertyList::write(
        settings, QVariantMap{{context.account, QVariantMap{{GeneralSettingsStore::kShowHiddenFiles, true}}},
                              {QStringLiteral("other"), QVariantMap{{GeneralSettingsStore::kShowHiddenFiles, false}}}}));

    const QVariantList entries =
        ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), folder.path()}}).toList();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toMap().value(QStringLiteral("path")).toString(), QStringLiteral(".secret"));

    context.account = QStringLiteral("other");
    EXPECT_TRUE(ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), folder.path()}}).toList().isEmpty());
}

// The boot volume's entry links to "/": listed through it, the way back into the volumes folder
// is left out, while "/" itself still lists it.
TEST_F(ConsoleTreeViewTest, ALinkToTheRootLeavesTheVolumesFolderOut)
{
    // The volumes live in a folder of the temporary folder: "/" holds its first component.
    QTemporaryDir volumes;
    ASSERT_TRUE(volumes.isValid());
    const QString first = QDir::cleanPath(volumes.path()).section(QLatin1Char('/'), 1, 1);
    QVariantMap table = bundle.table();
    table.insert(QStringLiteral("VolumesRootPath"), volumes.path());
    ASSERT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    reloadZPLocalizedStringTable();
    const QString boot = volumes.path() + QStringLiteral("/Boot");
    ASSERT_TRUE(QFile::link(QStringLiteral("/"), boot));
    const auto names = [&](const QString &path) {
        QStringList listed;
        for (const QVariant &entry : ConsoleTreeView::treeViewRequested(context, {{QStringLiteral("name"), path}}).toList())
            listed << entry.toMap().value(QStringLiteral("path")).toString();
        return listed;
    };
    ASSERT_TRUE(names(QStringLiteral("/")).contains(first));
    const QStringList throughLink = names(boot);
    EXPECT_FALSE(throughLink.contains(first));
    EXPECT_TRUE(throughLink.contains(QStringLiteral("etc"))) << throughLink.join(' ').toStdString();
}

