// The array and dictionary helpers of the path lists and selection dictionaries.
#include "common/categories/Extention.h"
#include "common/categories/MyExtensions.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(CollectionCategories, PrefixSearchesShortenToTheNearestFolder)
{
    const struct {
        const char *name;
        QStringList list;
        QString prefix;
        QString found;
    } cases[] = {
        {"found after one shortening", {"/x/y", "/a/b/c.txt"}, "/a/b/x", "/a/b/c.txt"},
        {"the first match in order", {"/a/1", "/a/2"}, "/a/", "/a/1"},
        {"a relative path never under /", {"b/c.txt"}, "/a/b", QString()},
        {"no folder in the prefix", {"a"}, "a", QString()},
        {"empty list", {}, "/a", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(objectWithPrefix(c.list, c.prefix), c.found) << c.name;

    EXPECT_EQ(objectsWithPrefix({"/a/1", "/b", "/a/2"}, "/a/"), (QStringList{"/a/1", "/a/2"}));
    EXPECT_EQ(objectsWithPrefix({"/b"}, "/a/"), QStringList());
    EXPECT_FALSE(objectsWithPrefix({}, "/a").has_value());
    EXPECT_FALSE(objectsWithPrefix({"/a"}, QString()).has_value());
}

TEST(CollectionCategories, ListEditsKeepTheirOrder)
{
    QStringList list{"", "a", ""};
    EXPECT_EQ(filterEmptyEntries(list), 2);
    EXPECT_EQ(list, QStringList{"a"});

    QVariantList items{1, 4};
    insertObjectsFromArray(items, {2, 3}, 1);
    EXPECT_EQ(items, (QVariantList{1, 2, 3, 4}));
}

TEST(CollectionCategories, LocalPathsStayAndMissingOnesToo)
{
    QTemporaryDir dir;
    const QString here = dir.filePath("here");
    QDir().mkpath(here);
    QStringList paths{here, dir.filePath("not there")};
    filterRemovableMediaFilePaths(paths);
    EXPECT_EQ(paths, (QStringList{here, dir.filePath("not there")}));
}

TEST(CollectionCategories, SelectionDictionaries)
{
    const QVariantMap before{{"/a", true}, {"/b", false}, {"/c", true}};
    const QVariantMap after{{"/a", true}, {"/b", true}, {"/c", false}, {"/d", false}};
    EXPECT_EQ(modifiedEntriesInDictionary(before, after), (QVariantMap{{"/b", true}, {"/c", false}, {"/d", false}}));

    QVariantMap selection = after;
    filterUnselectedEntries(selection);
    EXPECT_EQ(selection, (QVariantMap{{"/a", true}, {"/b", true}}));

    QVariantMap sizes;
    double total = 0;
    setSizeObject(sizes, 100.0, "/a", total);
    setSizeObject(sizes, 50.0, "/a", total);
    setSizeObject(sizes, 25.0, "/b", total);
    EXPECT_DOUBLE_EQ(total, 125.0);
    EXPECT_EQ(sizes.value("/a").toDouble(), 100.0);
}
