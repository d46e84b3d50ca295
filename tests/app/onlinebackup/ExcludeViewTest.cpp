#include "tests/app/onlinebackup/RecordingBackupHost.h"

#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/BackupViewController.h"
#include "app/onlinebackup/ExcludeViewController.h"
#include "app/onlinebackup/FileSystemController.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/utility/ZPUtilityBase.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

using namespace onlinebackuptest;

const QString kDefault = QStringLiteral("Default Exclusion");
const QString kProfile = QStringLiteral("User Profile Default Exclusion");
const QString kUser = QStringLiteral("User specified Exclusion");
const QString kPartial = QStringLiteral("Partial File Exclusion");

class ExcludeViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        prepareVolumes();
        const passwd *entry = ::getpwuid(::geteuid());
        qputenv("ZP_CONSOLE_USER", entry ? entry->pw_name : "nobody");
        home = bundle.root() + QStringLiteral("/home/alice");
        view = std::make_unique<ExcludeViewController>(host);
        view->setHomeFolder(home);
    }
    void TearDown() override
    {
        qunsetenv("ZP_CONSOLE_USER");
        ZPUtilityBase::setUserTypeWithDedupState(false);
    }

    static QString file(int number) { return QVSupportFileManager::idFileManager()->pathForApplicationFile(number); }
    QVariantMap stored() const { return PropertyList::readDictionary(file(118)).value(kAccount).toMap(); }
    void store(const QVariantMap &mine)
    {
        ASSERT_TRUE(PropertyList::write(file(118), QVariantMap{{kAccount, mine}}));
    }
    static QVariantMap stateOf(const QList<SourceListNode> &list)
    {
        QVariantMap states;
        for (const SourceListNode &node : list)
            states.insert(node.name, node.state);
        return states;
    }
    static QString app() { return ZPLocalizedString(QStringLiteral("ApplicationName")); }

    TestBundle bundle{MainBundle::Application::Windowed};
    RecordingBackupHost host;
    QString home;
    std::unique_ptr<ExcludeViewController> view;
};

TEST_F(ExcludeViewTest, FirstLoadSeedsTheSystemAndProfileDefaultsAndListsFoldersFirst)
{
    view->loadExcludeSet();
    const QVariantMap mine = stored();
    const QVariantMap defaults = mine.value(kDefault).toMap();
    EXPECT_EQ(defaults.size(), 24);
    for (const QString &path : ExcludeSettings::defaultSystemPaths())
        EXPECT_TRUE(defaults.value(path).toBool()) << path.toStdString();
    const QStringList profile = ZPUtilityBase::getUserProfileSpecificDefaultExclude(home);
    ASSERT_FALSE(profile.isEmpty());
    EXPECT_EQ(mine.value(kProfile).toMap().keys().size(), profile.size());

    // The defaults that hold the home ("/tmp" here, "/home" on a machine) are not shown: the
    // engine never applies them, and the home is backed up.
    const QList<SourceListNode> &list = view->fullPathEntries();
    const auto holding = std::count_if(ExcludeSettings::defaultSystemPaths().cbegin(), ExcludeSettings::defaultSystemPaths().cend(),
                                       [&](const QString &path) { return home.startsWith(path + QLatin1Char('/')); });
    EXPECT_EQ(holding, 1) << "the test's home lies below one system folder";
    EXPECT_EQ(list.size(), 24 + profile.size() - holding);
    for (const SourceListNode &node : list)
        EXPECT_FALSE(home.startsWith(node.name + QLatin1Char('/'))) << node.name.toStdString();
    // "/bin" is a folder here and "/Desktop DB" is not: folders come first.
    const auto at = [&](const QString &name) {
        return std::find_if(list.cbegin(), list.cend(), [&](const SourceListNode &n) { return n.name == name; }) -
               list.cbegin();
    };
    EXPECT_LT(at(QStringLiteral("/bin")), at(QStringLiteral("/Desktop DB")));
    EXPECT_TRUE(std::is_partitioned(list.cbegin(), list.cend(), [](const SourceListNode &n) { return !n.isAFile; }));
    EXPECT_EQ(view->mExcludeFilesTableView()->rowCount(), list.size());
}

// A default left out of the list because it holds the home is kept as stored when the list is saved.
TEST_F(ExcludeViewTest, ASaveKeepsTheDefaultThatHoldsTheHome)
{
    ExcludeSettings settings({file(118), QString(), home}, kAccount);
    settings.fetchPreferenceValuesFromFile();
    const QList<SourceListNode> list = settings.loadFullPaths(nullptr, false);
    QString holder;
    for (const QString &path : ExcludeSettings::defaultSystemPaths())
        if (home.startsWith(path + QLatin1Char('/')))
            holder = path;
    ASSERT_FALSE(holder.isEmpty());
    ASSERT_TRUE(settings.save(true, list, {}));
    EXPECT_TRUE(stored().value(kDefault).toMap().value(holder).toBool());
    EXPECT_EQ(stored().value(kDefault).toMap().size(), 24);
}

TEST_F(ExcludeViewTest, StoredEntriesLoadWithTheirCorrections)
{
    const QString profilePath = ZPUtilityBase::getUserProfileSpecificDefaultExclude(home).first();
    store({{kDefault, QVariantMap{{"/etc", 0}, {"/usr", 1}}},
           {kUser, QVariantMap{{profilePath, 0}, {"/data/own", 1}}},
           {"enableExcludeHiddenFilesKey", false}});
    // Without the system-files switch file, system files are excluded: every default is in force.
    view->loadExcludeSet();
    QVariantMap states = stateOf(view->fullPathEntries());
    EXPECT_EQ(states.value("/System"), 1) << "added when missing";
    EXPECT_EQ(states.value("/etc"), 1);
    EXPECT_FALSE(view->mExcludeFilesTableView()->item(0, 0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(view->excludeCheckbox()->isChecked());
    // The per-profile default the user had excluded moved, with its state.
    EXPECT_EQ(stored().value(kProfile).toMap().value(profilePath), 0);
    EXPECT_FALSE(stored().value(kUser).toMap().contains(profilePath));
    EXPECT_EQ(stored().value(kUser).toMap().value("/data/own"), 1);

    // With system files included, the stored state holds.
    TestFiles::write(bundle.pathForKey(QStringLiteral("ExcludeSystemFilePath")), "1");
    view->loadExcludePreference();
    states = stateOf(view->fullPathEntries());
    EXPECT_EQ(states.value("/etc"), 0);
    EXPECT_EQ(states.value("/System"), 1);
}

TEST_F(ExcludeViewTest, PartialListAddsItsDefaults)
{
    const QString name = app();
    struct Case {
        const char *name;
        QVariant partial; // invalid: no partial dictionary
        QStringList onlineSet;
        QStringList expected;
        qint64 timeMachineState;
    };
    const QStringList seven = {name + "forMac", name + "-Sync", "Cloud-Drive", ".previous",
                               name + "Local",  name + " Downloads", "Backups.backupdb"};
    const Case cases[] = {
        {"new account", QVariant(), {}, seven, 1},
        {"stored without the known names",
         QVariantMap{{"*.tmp", 1}},
         {},
         QStringList{"Backups.backupdb", "Cloud-Drive", ".previous", "*.tmp"} + seven,
         1},
        {"stored with the known names",
         QVariantMap{{name + "forMac", 1}, {"Cloud-Drive", 0}},
         {"/Volumes/TM/Backups.backupdb"},
         QStringList{"Backups.backupdb", ".previous", "Cloud-Drive", name + "forMac"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap mine;
        if (c.partial.isValid())
            mine.insert(kPartial, c.partial);
        store(mine);
        ASSERT_TRUE(BackupSetFiles::writeArray(file(20), c.onlineSet));
        view->loadPartialExcludePreference();
        QStringList names;
        for (const SourceListNode &node : view->partialEntries())
            names << node.name;
        EXPECT_EQ(names, c.expected);
        EXPECT_EQ(view->partialEntries().first().state, c.timeMachineState);
    }
}

TEST_F(ExcludeViewTest, EditsAnnounceTheirChangesAndRenamesKeepNamesUnique)
{
    view->loadExcludeSet();
    QSignalSpy spy(view.get(), &ExcludeViewController::mainAppAddRemoveFileToExclude);

    view->addToExclusionList({QStringLiteral("/data/one")});
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "add");
    EXPECT_EQ(spy.at(0).at(1).toMap().value("add").toStringList(), QStringList{"/data/one"});
    EXPECT_TRUE(view->isExcludeSettingChanged());

    const int row = int(view->fullPathEntries().size()) - 1;
    view->toggleCheckBoxState(view->mExcludeFilesTableView(), row);
    EXPECT_EQ(spy.at(1).at(0).toString(), "Remove");
    EXPECT_EQ(spy.at(1).at(1).toMap().value("Remove").toString(), "/data/one");
    EXPECT_EQ(view->fullPathEntries().at(row).state, 0);

    view->addPartialPathToExclusionList();
    const int added = int(view->partialEntries().size()) - 1;
    EXPECT_EQ(view->partialEntries().at(added).name, "New Item");
    view->renamePartialEntry(added, QStringLiteral("   "));
    EXPECT_EQ(view->partialEntries().at(added).name, "New Item") << "blank names are ignored";
    view->renamePartialEntry(added, QStringLiteral("Cloud-Drive"));
    EXPECT_EQ(view->partialEntries().at(added).name, "New Item") << "a taken name is refused";
    view->renamePartialEntry(added, QStringLiteral("cache_?"));
    EXPECT_EQ(view->partialEntries().at(added).name, "cache_?");
    const QStringList patterns = spy.last().at(1).toMap().value("PartialExcludeSet").toStringList();
    EXPECT_EQ(spy.last().at(0).toString(), "PartialExcludeSet");
    EXPECT_TRUE(patterns.contains(QStringLiteral("*cache\\_**"))) << patterns.join(' ').toStdString();
}

// Delete and Backspace in a list remove its selected row as the remove buttons do: an entry the
// user added goes, a default exclusion stays.
TEST_F(ExcludeViewTest, AddingAPathAlreadyListedWithOtherCaseOrAccentsTicksThatEntry)
{
    view->loadExcludeSet();
    view->addToExclusionList({QStringLiteral("/data/Café")});
    const qsizetype listed = view->fullPathEntries().size();
    int row = 0;
    while (row < listed && view->fullPathEntries().at(row).name != QStringLiteral("/data/Café"))
        ++row;
    ASSERT_LT(row, listed);
    view->toggleCheckBoxState(view->mExcludeFilesTableView(), row);
    ASSERT_EQ(view->fullPathEntries().at(row).state, 0);
    view->addToExclusionList({QStringLiteral("/DATA/cafe\u0301"), QStringLiteral("/data/CAFE")});
    EXPECT_EQ(view->fullPathEntries().size(), listed);
    EXPECT_EQ(view->fullPathEntries().at(row).name, QStringLiteral("/data/Café"));
    EXPECT_EQ(view->fullPathEntries().at(row).state, 1);
}

TEST_F(ExcludeViewTest, TheDeleteKeysRemoveTheSelectedRowButNeverADefault)
{
    view->loadExcludeSet();
    view->addToExclusionList({QStringLiteral("/data/one")});
    QTableWidget *full = view->mExcludeFilesTableView();
    const auto rowOf = [&](const QString &name) {
        for (int row = 0; row < view->fullPathEntries().size(); ++row)
            if (view->fullPathEntries().at(row).name == name)
                return row;
        return -1;
    };
    const qsizetype before = view->fullPathEntries().size();
    full->selectRow(rowOf(QStringLiteral("/dev")));
    QTest::keyClick(full, Qt::Key_Delete);
    EXPECT_EQ(view->fullPathEntries().size(), before);
    EXPECT_GE(rowOf(QStringLiteral("/dev")), 0);
    full->selectRow(rowOf(QStringLiteral("/data/one")));
    QTest::keyClick(full, Qt::Key_Backspace);
    EXPECT_EQ(view->fullPathEntries().size(), before - 1);
    EXPECT_EQ(rowOf(QStringLiteral("/data/one")), -1);

    QTableWidget *partial = view->mPartialExcludeListTableView();
    view->addPartialPathToExclusionList();
    const qsizetype names = view->partialEntries().size();
    const int added = int(names) - 1;
    view->renamePartialEntry(added, QStringLiteral("cache"));
    partial->selectRow(0);
    ASSERT_NE(view->partialEntries().at(0).name, QStringLiteral("cache"));
    QTest::keyClick(partial, Qt::Key_Delete);
    EXPECT_EQ(view->partialEntries().size(), names) << "a default name stays";
    partial->selectRow(added);
    QTest::keyClick(partial, Qt::Key_Delete);
    EXPECT_EQ(view->partialEntries().size(), names - 1);
}

TEST_F(ExcludeViewTest, TheTreeFollowsTheLists)
{
    FileSystemController tree(BackupSetFiles::Owner::Online);
    view->followTree(&tree);
    view->loadExcludeSet();
    const QString boot = SelectionPaths::bootVolumePath();
    EXPECT_FALSE(tree.shouldExcludeFile(boot + "/data/Report.txt"));
    view->addPartialPathToExclusionList();
    view->renamePartialEntry(int(view->partialEntries().size()) - 1, QStringLiteral("report"));
    EXPECT_TRUE(tree.shouldExcludeFile(boot + "/data/Report.txt")) << "case-insensitive";
    EXPECT_TRUE(tree.shouldExcludeFile(boot + "/x/Cloud-Drive/y")) << "the other names in force";
    view->toggleCheckBoxState(view->mPartialExcludeListTableView(), int(view->partialEntries().size()) - 1);
    EXPECT_FALSE(tree.shouldExcludeFile(boot + "/data/Report.txt"));

    // A tree exclusion reloads the full-path list from the file.
    store({{kUser, QVariantMap{{"/data/from-tree", 1}}}});
    emit tree.exclusionWritten();
    EXPECT_TRUE(stateOf(view->fullPathEntries()).contains("/data/from-tree"));
}

TEST_F(ExcludeViewTest, SettingsSaveWritesBeforeItAnnouncesAndNoKeepsTheFile)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    BackupViewController backup(host, nullptr);
    view->setBackupViewController(&backup);
    view->loadExcludeSet();
    const QByteArray before = TestFiles::read(file(118));

    // A dedup backup runs: "No" keeps the file and reloads the lists.
    const passwd *entry = ::getpwuid(::geteuid());
    ASSERT_TRUE(PropertyList::write(
        bundle.pathForKey(QStringLiteral("CurrentJobs")),
        QVariantMap{{kAccount, QVariantList{QVariantMap{{"operationType", 0},
                                                        {"operationDetailedType", 0},
                                                        {"operationStartType", 0},
                                                        {"profileName", QString::fromLocal8Bit(entry->pw_name)}}}}}));
    view->addToExclusionList({QStringLiteral("/data/two")});
    host.answers = {0};
    view->saveExcludeSettings();
    EXPECT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(TestFiles::read(file(118)), before);
    EXPECT_FALSE(stateOf(view->fullPathEntries()).contains("/data/two"));
    EXPECT_TRUE(host.sent.isEmpty());

    // "Yes": written first, then the walk and "ExcludeChanged".
    view->addToExclusionList({QStringLiteral("/data/two")});
    host.answers = {1};
    bool writtenFirst = true;
    host.onSend = [&](const QVariantMap &) {
        writtenFirst = writtenFirst && stored().value(kUser).toMap().contains("/data/two");
    };
    view->saveExcludeSettings();
    EXPECT_TRUE(writtenFirst);
    ASSERT_TRUE(host.sentTypes().contains("ExcludeChanged"));
    const QVariantMap excludeChanged = host.sent.last();
    EXPECT_EQ(excludeChanged.value("type"), "ExcludeChanged");
    EXPECT_EQ(excludeChanged.value("data").toMap().value("UserName"), kAccount);
    EXPECT_TRUE(host.sentTypes().contains("Enumeration")) << host.sentTypes().join(' ').toStdString();
}

TEST_F(ExcludeViewTest, TheLockRefusesEveryEditAndSave)
{
    view->loadExcludeSet();
    ASSERT_TRUE(PropertyList::write(file(119), QVariantMap{{"exclude", true}}));
    view->changePathView(0);
    EXPECT_TRUE(view->excludeLockIcon()->isHidden()) << "the marks belong to the partial list";
    view->changePathView(1);
    EXPECT_FALSE(view->excludeLockIcon()->isHidden());
    EXPECT_FALSE(view->ExcludeSaveSettings()->isEnabled());
    EXPECT_TRUE(view->shouldLockPartialExcludeChanges());
    EXPECT_FALSE(view->addToPartialExclusionListButton()->isEnabled());

    const qsizetype partial = view->partialEntries().size(), full = view->fullPathEntries().size();
    view->addPartialPathToExclusionList();
    view->renamePartialEntry(0, QStringLiteral("renamed"));
    view->mPartialExcludeListTableView()->selectRow(0);
    view->deleteItemFromTableView(view->mPartialExcludeListTableView());
    view->addToExclusionList({QStringLiteral("/data/three")});
    EXPECT_EQ(view->partialEntries().size(), partial);
    EXPECT_NE(view->partialEntries().at(0).name, "renamed");
    EXPECT_EQ(view->fullPathEntries().size(), full);

    const QByteArray before = TestFiles::read(file(118));
    view->setIsExcludeSettingChanged(true);
    view->saveExcludeSettings();
    view->saveExcludeViewSettings();
    EXPECT_EQ(TestFiles::read(file(118)), before);
    EXPECT_TRUE(host.sent.isEmpty());
}

} // namespace
