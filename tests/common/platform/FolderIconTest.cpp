#include "common/platform/FolderIcon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(FolderIcon, SetsTheIconKeyAndKeepsTheRestOfTheEntry)
{
    struct Case {
        QByteArray before;
        QByteArray after;
    };
    const Case cases[] = {
        {"", "[Desktop Entry]\nIcon=/i.png\n"},
        {"[Desktop Entry]\nIcon=old.png\nName=x\n", "[Desktop Entry]\nIcon=/i.png\nName=x\n"},
        {"[Dolphin]\nViewMode=1\n[Desktop Entry]\nName=x\n[Other]\nIcon=keep\n",
         "[Dolphin]\nViewMode=1\n[Desktop Entry]\nIcon=/i.png\nName=x\n[Other]\nIcon=keep\n"},
        {"[Dolphin]\nViewMode=1", "[Desktop Entry]\nIcon=/i.png\n[Dolphin]\nViewMode=1\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderIcon::withIcon(c.before, "/i.png"), c.after) << c.before.toStdString();
}

TEST(FolderIcon, WritesOnlyIntoARealFolderAndNeverThroughALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Sync");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(FolderIcon::set(folder, "/icons/sync.png"));
    QFile entry(folder + "/.directory");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_EQ(entry.readAll(), "[Desktop Entry]\nIcon=/icons/sync.png\n");

    EXPECT_FALSE(FolderIcon::set(dir.filePath("missing"), "/icons/sync.png"));
    const QString linked = dir.filePath("Linked");
    ASSERT_TRUE(QDir().mkdir(linked));
    const QString target = dir.filePath("target");
    ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(linked + "/.directory").constData()),
              0);
    QString error;
    EXPECT_FALSE(FolderIcon::set(linked, "/icons/sync.png", &error));
    EXPECT_EQ(QFile(target).size(), 0) << error.toStdString();
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(),
                        QFile::encodeName(dir.filePath("FolderLink")).constData()),
              0);
    EXPECT_FALSE(FolderIcon::set(dir.filePath("FolderLink"), "/icons/other.png"));
}
