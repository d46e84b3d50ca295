// A local drive's restore set: files grouped by parent folder, dedup entries moved below the
// account's store on the drive.
#include "engine/legacy/LegacyLocalRestoreSet.h"

#include <gtest/gtest.h>

namespace {

QStringList names(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &entry : entries)
        out << entry.toMap().value(QStringLiteral("FileName")).toString();
    return out;
}

} // namespace

TEST(LegacyLocalRestoreSet, FilesAreSortedAndCutIntoRunsOfOneParent)
{
    const auto groups = LegacyLocalRestoreSet::groupedByParent({"/q/c", "/p/b", "/p/a", "/p/a", "/p/x/y", "/r"});
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].header, "/p/");
    EXPECT_EQ(groups[0].paths, (QStringList{"a", "b"}));
    EXPECT_EQ(groups[1].header, "/p/x/");
    EXPECT_EQ(groups[1].paths, QStringList{"y"});
    EXPECT_EQ(groups[2].header, "/q/");
    EXPECT_EQ(groups[2].paths, QStringList{"c"});
    EXPECT_EQ(groups[3].header, "/");
    EXPECT_EQ(groups[3].paths, QStringList{"r"});
}

TEST(LegacyLocalRestoreSet, DedupEntriesMoveBelowTheStoreOnce)
{
    const QVariantList entries{QVariantMap{{"FileName", "/Mac/x/y"}, {"FileType", "File"}},
                               QVariantMap{{"FileName", "D1/Mac/z"}},
                               QVariantMap{{"FileName", "/D1"}},
                               QVariantMap{{"FileName", "/D10/w"}}};
    EXPECT_EQ(names(LegacyLocalRestoreSet::withinFolder(entries, "D1")),
              (QStringList{"/D1/Mac/x/y", "/D1/Mac/z", "/D1", "/D1/D10/w"}));
    // Other keys of an entry stay.
    EXPECT_EQ(LegacyLocalRestoreSet::withinFolder(entries, "D1").first().toMap().value("FileType"), "File");
    EXPECT_EQ(names(LegacyLocalRestoreSet::withinFolder(entries, {})), names(entries));
}
