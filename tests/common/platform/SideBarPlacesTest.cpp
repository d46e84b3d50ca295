#include "platform/SideBarPlaces.h"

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

TEST(SideBarPlaces, AddsOnceKeepsOtherEntriesAndRemovesByName)
{
    Places p;
    writeAll(p.files.gtkBookmarks, kGtkOthers);
    writeAll(p.files.kdePlaces, kKdePlaces);
    const SideBarPlaces places(p.files);
    const QString folder = "/home/u/Dedavir Orod";

    Result<bool> added = places.add(folder, "DedavirOrod");
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    EXPECT_TRUE(added.value());
    EXPECT_EQ(readAll(p.files.gtkBookmarks), kGtkOthers + "file:///home/u/Dedavir%20Orod DedavirOrod\n");
    const QByteArray kde = readAll(p.files.kdePlaces);
    EXPECT_TRUE(kde.contains(R"(<bookmark href="file:///home/u/Dedavir%20Orod">)")) << kde.toStdString();
    EXPECT_TRUE(kde.contains("<title>DedavirOrod</title>"));
    EXPECT_TRUE(kde.contains("<title>Home</title>"));
    EXPECT_TRUE(kde.contains("bookmark:icon"));

    // Again: nothing changes, in either file.
    const QByteArray kdeOnce = readAll(p.files.kdePlaces);
    added = places.add(folder + "/", "Other name");
    ASSERT_TRUE(added.ok());
    EXPECT_FALSE(added.value());
    EXPECT_EQ(readAll(p.files.gtkBookmarks).count("Dedavir%20Orod"), 1);
    EXPECT_EQ(readAll(p.files.kdePlaces), kdeOnce);

    Result<bool> removed = places.removeNamed("DedavirOrod");
    ASSERT_TRUE(removed.ok()) << removed.error().toStdString();
    EXPECT_TRUE(removed.value());
    EXPECT_EQ(readAll(p.files.gtkBookmarks), kGtkOthers);
    EXPECT_FALSE(readAll(p.files.kdePlaces).contains("DedavirOrod"));
    EXPECT_TRUE(readAll(p.files.kdePlaces).contains("<title>Home</title>"));
    removed = places.removeNamed("DedavirOrod");
    ASSERT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value());

    // A GTK entry without a label is shown, and removed, by the folder's own name.
    EXPECT_EQ(*SideBarPlaces::gtkRemoved("file:///a/DedavirOrod\nfile:///b/c\n", "DedavirOrod"),
              "file:///b/c\n");
}

TEST(SideBarPlaces, MakesTheGtkFileButNeverAKdeOne)
{
    Places p;
    const Result<bool> added = SideBarPlaces(p.files).add("/home/u/Sync", "DedavirOrod");
    ASSERT_TRUE(added.ok()) << added.error().toStdString();
    EXPECT_EQ(readAll(p.files.gtkBookmarks), "file:///home/u/Sync DedavirOrod\n");
    EXPECT_FALSE(QFile::exists(p.files.kdePlaces));
}

TEST(SideBarPlaces, LeavesLinksAndForeignFilesAlone)
{
    Places p;
    const QString target = p.dir.filePath("elsewhere");
    writeAll(target, "precious\n");
    QDir().mkpath(QFileInfo(p.files.gtkBookmarks).path());
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(p.files.gtkBookmarks).constData()),
        0);
    writeAll(p.files.kdePlaces, "<not-places/>");

    const SideBarPlaces places(p.files);
    const Result<bool> added = places.add("/home/u/Sync", "DedavirOrod");
    EXPECT_FALSE(added.ok());
    EXPECT_TRUE(added.error().contains("link")) << added.error().toStdString();
    EXPECT_FALSE(places.removeNamed("DedavirOrod").ok());
    EXPECT_EQ(readAll(target), "precious\n");
    EXPECT_TRUE(QFileInfo(p.files.gtkBookmarks).isSymLink());
    EXPECT_EQ(readAll(p.files.kdePlaces), "<not-places/>");
}
