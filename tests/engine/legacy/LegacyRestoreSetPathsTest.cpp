#include "engine/legacy/LegacyRestoreSetPaths.h"

#include <gtest/gtest.h>

TEST(LegacyRestoreSetPaths, VersionSuffixesAndLocalNames)
{
    const QVariantMap entry{{"FileName", "/Users/a/f.txt"}, {"VersionInfo", 15}, {"folderID", "12"},
                            {"encFilename", "E1"},          {"mpcName", "/Mac"}};
    struct Case {
        const char *name;
        bool local;
        bool folderVersion;
        qint64 version;
        const char *expected;
    };
    const Case cases[] = {
        {"plain online", false, false, 0, "/Users/a/f.txt"},
        {"online, three versions after the folder's", false, true, 12, "/Users/a/f.txt_ZPVER003"},
        {"online, ten after", false, true, 5, "/Users/a/f.txt_ZPVER010"},
        {"online, no folder version", false, true, -20, "/Users/a/f.txt"},
        {"online, same version", false, true, 15, "/Users/a/f.txt"},
        {"local plain", true, false, 0, "/Mac/12/E1"},
        {"local folder version without a suffix", true, true, 15, "/12/E1"},
        {"local folder version with a suffix", true, true, 14, "/12/E1_ZPVER001"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LegacyRestoreSetPaths::restorePath(entry, c.local, c.folderVersion, c.version), c.expected)
            << c.name;
    EXPECT_TRUE(LegacyRestoreSetPaths::restorePath({{"FileName", "/Users/a/"}}, false, false, 0).isNull());
}
