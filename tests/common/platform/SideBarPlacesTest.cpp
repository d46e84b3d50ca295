#include "common/platform/SideBarPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QByteArray kGtkOthers = "file:///home/u/Music\nfile:///home/u/My%20Work Work\nsftp://host/x Remote\n";
const QByteArray kKdePlaces = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xbel>
<xbel xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
 <bookmark href="file:///home/u">
  <title>Home</title>
  <info><metadata owner="http://freedesktop.org"><bookmark:icon name="user-home"/></metadata></info>
 </bookmark>
</xbel>
)";

struct Places {
    Places()
    {
        EXPECT_TRUE(dir.isValid());
        files = {dir.filePath("config/gtk-3.0/bookmarks"), dir.filePath("share/user-places.xbel")};
    }
    QTemporaryDir dir;
    SideBarPlaces::Files files;
};

} // namespace

TEST(SideBarPlaces, RemovesByNameAndKeepsOtherEntries)
{
    Places p;
    writeAll(p.files.gtkBookmarks, kGtkOthers + "file:///home/u/Dedavir%20Orod DedavirOrod\n");
    QByteArray kdeWith = kKdePlaces;
    kdeWith.replace("</xbel>", " <bookmark href=\"file:///home/u/Dedavir%20Orod\">\n  <title>DedavirOrod</title>\n"
                               " </bookmark>\n</xbel>");
    writeAll(p.files.kdePlaces, kdeWith);
    const SideBarPlaces places(p.files);

    Result<bool> removed = places.removeNamed("DedavirOrod");
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();
    EXPECT_TRUE(removed.value());
    EXPECT_EQ(readAll(p.files.gtkBookmarks), kGtkOthers);
    const QByteArray kde = readAll(p.files.kdePlaces);
    EXPECT_FALSE(kde.contains("DedavirOrod")) << kde.toStdString();
    EXPECT_TRUE(kde.contains("<title>Home</title>"));
    EXPECT_TRUE(kde.contains("bookmark:icon"));
    // Again: nothing changes, in either file.
    removed = places.removeNamed("DedavirOrod");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value());
    EXPECT_EQ(readAll(p.files.kdePlaces), kde);

    // A GTK entry without a label is shown, and removed, by the folder's own name.
    EXPECT_EQ(*SideBarPlaces::gtkRemoved("file:///a/DedavirOrod\nfile:///b/c\n", "DedavirOrod"),
              "file:///b/c\n");
}

TEST(SideBarPlaces, MakesNoFileToRemoveFrom)
{
    Places p;
    const Result<bool> removed = SideBarPlaces(p.files).removeNamed("DedavirOrod");
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();
    EXPECT_FALSE(removed.value());
    EXPECT_FALSE(QFile::exists(p.files.gtkBookmarks));
    EXPECT_FALSE(QFile::exists(p.files.kdePlaces));
}

TEST(SideBarPlaces, LeavesLinksAndForeignFilesAlone)
{
    Places p;
    const QString target = p.dir.filePath("elsewhere");
    writeAll(target, "file:///home/u/Sync DedavirOrod\n");
    QDir().mkpath(QFileInfo(p.files.gtkBookmarks).path());
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p.files.gtkBookmarks).constData()),
        0);
    const SideBarPlaces places(p.files);
    const Result<bool> removed = places.removeNamed("DedavirOrod");
    EXPECT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().contains("link")) << removed.error().toStdString();
    EXPECT_EQ(readAll(target), "file:///home/u/Sync DedavirOrod\n");
    EXPECT_TRUE(QFileInfo(p.files.gtkBookmarks).isSymLink());

    QFile::remove(p.files.gtkBookmarks);
    writeAll(p.files.kdePlaces, "<not-places/>");
    EXPECT_FALSE(places.removeNamed("DedavirOrod").ok());
    EXPECT_EQ(readAll(p.files.kdePlaces), "<not-places/>");
}
