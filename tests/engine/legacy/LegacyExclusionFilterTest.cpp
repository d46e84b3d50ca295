// The older path's batch filter: its rules differ from the current path's copy (no built-in
// names, hidden files kept unless switched on, root keys, duplicates and carriage returns).
#include "tests/engine/legacy/LegacyExclusionFilterTestAccess.h"
#include "tests/support/TestBundle.h"

#include "engine/legacy/LegacyExclusionFilter.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SystemLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("acct@example.com");

// The configuration table is read once per process: one bundle serves every test of the process.
struct FilterWorld {
    FilterWorld()
    {
        QVariantMap table = bundle.table();
        table.insert(QStringLiteral("ProfileHomeFolderPath"), bundle.root() + QStringLiteral("/homes/%@"));
        EXPECT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
    }
    TestBundle bundle;
};

FilterWorld &world()
{
    static FilterWorld w;
    return w;
}

QString currentProfile()
{
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("root");
}

QVariantMap yes(std::initializer_list<QString> keys)
{
    QVariantMap m;
    for (const QString &k : keys)
        m.insert(k, true);
    return m;
}

class LegacyExclusionFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world();
        home = SystemLocations::homeDirectoryForProfile(profile);
        ASSERT_FALSE(home.isEmpty());
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home));
        volumes = SystemLocations::volumesRoot();
    }
    void TearDown() override { QDir(home).removeRecursively(); }

    std::unique_ptr<LegacyExclusionFilter> filterFor(const QVariantMap &entry, bool restore = false)
    {
        LegacyExclusionFilter::Settings s;
        s.account = kUser;
        s.profile = profile;
        s.restore = restore;
        s.trace = [this](const QString &line, bool) { traces << line; };
        auto f = std::make_unique<LegacyExclusionFilter>(s);
        QuarvelOperationFileExcludeController probe;
        probe.setUserName(kUser);
        probe.setProfileName(profile);
        const QString settings = probe.settingsFilePath();
        QDir().mkpath(QFileInfo(settings).path());
        QVariantMap file;
        if (!entry.isEmpty())
            file.insert(kUser, entry);
        EXPECT_TRUE(PropertyList::write(settings, file));
        return f;
    }

    QString profile = currentProfile();
    QString home;
    QString volumes;
    QStringList traces;
};

TEST_F(LegacyExclusionFilterTest, WithoutRulesABatchPassesUnchanged)
{
    ASSERT_TRUE(QDir().mkpath(home + "/d"));
    ASSERT_TRUE(QFile::link(home + "/d", home + "/link"));
    const QStringList batch{home + "/a\rb", home + "/link", home + "/.hidden", home + "/a", home + "/a"};
    auto f = filterFor({});
    EXPECT_EQ(f->filter(batch), batch);
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFilesCount(*f), 0u);
    EXPECT_FALSE(f->isExcludedFromBackupSet());
}

TEST_F(LegacyExclusionFilterTest, RulesDecidePathByPath)
{
    ASSERT_TRUE(QDir().mkpath(home + "/Music"));
    ASSERT_TRUE(QDir().mkpath(home + "/d"));
    ASSERT_TRUE(QFile::link(home + "/d", home + "/link"));
    struct Case {
        QString path;
        bool kept;
    };
    const std::vector<Case> cases{
        {home + "/ZORKfiles/x", false}, // partial "zork" in any case
        {home + "/azork.doc", false},
        {home + "/Zorx/x", true},
        {home + "/x#YY%", false}, // "#?%": a # followed later by a %
        {"/Library/x", false},
        {"/LibraryOld/y", false}, // default rules are plain prefixes
        {volumes + "/Disk/Library/x", true},
        {home + "/Music/s.mp3", false},
        {home + "/Musical/t", true},
        {home + "/.profile", true}, // hidden files are kept unless switched on
        {home + "/b\rc", false},
        {home + "/link", false},
        {home + "/plain", true},
        {home + "/plain", false}, // the second copy of a path
    };
    auto f = filterFor({{"Partial File Exclusion", QVariantMap{{"zork", true}, {"#?%", true}, {"off", false}}},
                        {"Default Exclusion", yes({"/Library"})},
                        {"User specified Exclusion", QVariantMap{{home + "/Music", true}, {home + "/plain", false}}}});
    QStringList batch, expected;
    for (const Case &c : cases) {
        batch << c.path;
        if (c.kept)
            expected << c.path;
    }
    EXPECT_EQ(f->filter(batch), expected);
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFilesCount(*f),
              quint64(batch.size() - expected.size()));
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFiles(*f).count(home + "/plain"), 1);
    EXPECT_TRUE(f->isExcludedFromBackupSet());
}

TEST_F(LegacyExclusionFilterTest, RootKeysDropTheBatchWholeOrEveryPathOutsideVolumes)
{
    const QStringList batch{home + "/a", volumes + "/Disk/b", home + "/c"};
    auto whole = filterFor({{"User specified Exclusion", yes({"/"})}});
    EXPECT_TRUE(whole->filter(batch).isEmpty());
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFilesCount(*whole),
              1u); // one entry for the whole batch
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFiles(*whole).size(), 1);

    auto defaults = filterFor({{"Default Exclusion", yes({"/"})}});
    EXPECT_EQ(defaults->filter(batch), QStringList{volumes + "/Disk/b"});
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFilesCount(*defaults), 2u);

    // A restore records what it leaves out but does not count it.
    auto restore = filterFor({{"Default Exclusion", yes({"/"})}}, true);
    EXPECT_EQ(restore->filter(batch).size(), 1);
    EXPECT_EQ(LegacyExclusionFilterTestAccess::excludedFilesCount(*restore), 0u);
    EXPECT_TRUE(restore->isExcludedFromBackupSet());
}

TEST_F(LegacyExclusionFilterTest, HiddenSwitchAndRuleTraceEveryTenthPass)
{
    // The rule holds a space: a temporary folder's random name can never contain it (a two-letter
    // rule did, now and then, and dropped the kept path).
    auto f = filterFor({{"Partial File Exclusion", yes({"zz zz"})}, {"enableExcludeHiddenFilesKey", true}});
    EXPECT_EQ(f->filter({home + "/.cfg/a", home + "/b"}), QStringList{home + "/b"});
    for (int pass = 1; pass < 11; ++pass)
        f->filter({home + "/b"});
    // Passes 0 and 10 wrote the heading, the rule and the closing empty line.
    EXPECT_EQ(traces.count("Files/Folders exclusion based on full/partial name:"), 2);
    EXPECT_EQ(traces.count("zz zz"), 2);
}

} // namespace
