#include "app/onlinebackup/ArchiveCleanupCandidates.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Entries as the listing database records them: under the computer's name.
TEST(ArchiveCleanupCandidatesTest, OnlyItemsGoneFromThisComputerAreCandidates)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QFile present(root + QStringLiteral("/present.txt"));
    ASSERT_TRUE(present.open(QIODevice::WriteOnly));
    present.close();
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/no-target"), root + QStringLiteral("/dangling")));
    const QString name = QStringLiteral("/Desk");
    const QStringList entries{
        name + root + QStringLiteral("/present.txt"),
        name + root + QStringLiteral("/gone.txt"),
        QStringLiteral("/DESK") + root + QStringLiteral("/gone-other-case.txt"), // name in another case
        name + root + QStringLiteral("/dangling"),
        (name + root + QStringLiteral("/gone-no-slash.txt")).mid(1), // no leading "/"
    };
    EXPECT_EQ(ArchiveCleanupCandidates::filesToDelete(entries, QStringLiteral("Desk")),
              (QStringList{name + root + QStringLiteral("/gone.txt"), name + root + QStringLiteral("/gone-other-case.txt"),
                           name + root + QStringLiteral("/dangling"), name + root + QStringLiteral("/gone-no-slash.txt")}));
    // The name later in a path is part of the path.
    EXPECT_EQ(ArchiveCleanupCandidates::filesToDelete({root + QStringLiteral("/Desk/present.txt")}, name),
              QStringList{name + root + QStringLiteral("/Desk/present.txt")});
    // Without a computer name no path can be named on the account.
    EXPECT_TRUE(ArchiveCleanupCandidates::filesToDelete({root + QStringLiteral("/gone.txt")}, {}).isEmpty());
    // A cancelled run returns what it found so far.
    int asked = 0;
    EXPECT_EQ(ArchiveCleanupCandidates::filesToDelete(entries.mid(1), name, [&] { return ++asked > 1; }),
              QStringList{name + root + QStringLiteral("/gone.txt")});
}

TEST(ArchiveCleanupCandidatesTest, AnItemBehindARefusedFolderIsNotACandidate)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder: needs an ordinary user";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString closed = dir.path() + QStringLiteral("/closed");
    ASSERT_TRUE(QDir().mkdir(closed));
    ASSERT_TRUE(QFile::setPermissions(closed, QFileDevice::Permissions{}));
    EXPECT_TRUE(ArchiveCleanupCandidates::filesToDelete({QStringLiteral("/Desk") + closed + QStringLiteral("/a.txt")},
                                                        QStringLiteral("/Desk"))
                    .isEmpty());
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
