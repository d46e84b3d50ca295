// A restore writes only where the profile's user could write alone: the location is judged with
// the user's own rights (the folders on the way, the sticky bit), its missing folders are made by
// the user without following links, and what a restore leaves is the user's, with no set-id bits
// and no write for group or others.
#include "tests/engine/runner/RunnerTestSupport.h"
#include "tests/support/TestUsers.h"

#include "engine/runner/QuarvelOperationFileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void makeRootFolder(const QString &path, mode_t mode)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

struct RestoreLocationRights : testing::Test {
    RunnerBundle world;
    std::optional<TestUser> a;
    std::optional<TestUser> b;
    QString base;
    QuarvelOperationFileAccess::Owner ownerA;

    void SetUp() override
    {
        QString why;
        if (!TestUsers::both(&a, &b, &why))
            GTEST_SKIP() << qPrintable(why);
        base = world.bundle.root() + QStringLiteral("/places");
        ASSERT_TRUE(QDir().mkpath(base));
        TestUsers::allowTraversal(base);
        ownerA = {a->uid, a->gid};
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, base + QStringLiteral("/a")));
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*b, base + QStringLiteral("/b")));
        ::chmod(QFile::encodeName(base + QStringLiteral("/b")).constData(), 0755);
        makeRootFolder(base + QStringLiteral("/tmp"), 01777);
    }
};

} // namespace

TEST_F(RestoreLocationRights, TheLocationIsJudgedWithTheUsersOwnRights)
{
    // B's private folder holds a folder open to everyone: its mode bits say yes, the way there no.
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*b, base + QStringLiteral("/b/private")));
    makeRootFolder(base + QStringLiteral("/b/private/open"), 0777);
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, base + QStringLiteral("/tmp/a's")));
    makeRootFolder(base + QStringLiteral("/shared"), 0777);

    const struct {
        const char *location;
        bool writable;
    } cases[] = {
        {"/a", true},
        {"/a/not yet there/deeper", true},
        {"/b", false},
        {"/b/not yet there", false},
        {"/b/private/open", false},
        {"/tmp", false}, // sticky and someone else's: names made there can be taken by others
        {"/tmp/not yet there", false},
        {"/tmp/a's", true},
        {"/shared", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuarvelOperationFileAccess::userMayWrite(base + QLatin1String(c.location), ownerA),
                  c.writable)
            << c.location;
}

TEST_F(RestoreLocationRights, MissingFoldersAreMadeByTheUserAndNeverThroughALink)
{
    const QString made = base + QStringLiteral("/a/restored/deep");
    ASSERT_TRUE(QuarvelOperationFileAccess::makeFolderForOwner(made, ownerA));
    for (const QString &path : {made, QFileInfo(made).path()}) {
        EXPECT_EQ(statOf(path).st_uid, a->uid) << qPrintable(path);
        EXPECT_EQ(statOf(path).st_mode & 07777, 0755u) << qPrintable(path);
    }

    // A link that A planted in its own folder, to B's folder: the restore's folders do not land in B's.
    const QByteArray link = QFile::encodeName(base + QStringLiteral("/a/to b"));
    const QByteArray target = QFile::encodeName(base + QStringLiteral("/b"));
    ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()); }), 0);
    EXPECT_FALSE(
        QuarvelOperationFileAccess::makeFolderForOwner(base + QStringLiteral("/a/to b/x/y"), ownerA));
    // Inside B's folder directly, the user may not make anything either.
    EXPECT_FALSE(QuarvelOperationFileAccess::makeFolderForOwner(base + QStringLiteral("/b/x"), ownerA));
    EXPECT_TRUE(
        QDir(base + QStringLiteral("/b")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(RestoreLocationRights, WhatARestoreLeftBecomesTheUsersWithoutSetIdOrSharedWrite)
{
    const QString tree = base + QStringLiteral("/a/restored");
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
    const QString program = tree + QStringLiteral("/bin/id");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/id"), program));
    ::chmod(QFile::encodeName(program).constData(), 06777);
    ::chmod(QFile::encodeName(tree + QStringLiteral("/bin")).constData(), 02777);
    // A link in the tree to a file of root's outside it: neither followed nor changed.
    const QString outside = world.bundle.root() + QStringLiteral("/root's file");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ::chmod(QFile::encodeName(outside).constData(), 04755);
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/bin/outside")));

    ASSERT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(tree, ownerA));
    for (const QString &path : {tree, tree + QStringLiteral("/bin"), program}) {
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, a->uid) << qPrintable(path);
        EXPECT_EQ(st.st_mode & (S_ISUID | S_ISGID | S_IWGRP | S_IWOTH), 0u) << qPrintable(path);
    }
    EXPECT_EQ(statOf(program).st_mode & 07777, 0755u);
    EXPECT_EQ(statOf(outside).st_uid, 0u);
    EXPECT_EQ(statOf(outside).st_mode & 07777, 04755u);
}
