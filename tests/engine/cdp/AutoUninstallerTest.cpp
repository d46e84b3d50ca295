#include "engine/enumeration/QuarvelAutoUnistaller.h"

#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A prefix with the application and another one, a profile's trash, another folder, and an
// uninstaller script that records each start with its arguments.
class AutoUninstaller : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the uninstaller is started only when it is root's";
        ASSERT_TRUE(root.isValid());
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        for (const char *folder : {"/prefix/Quarvel", "/prefix/Other", "/home/Trash/files", "/elsewhere", "/lib/Uninstall"})
            ASSERT_TRUE(QDir().mkpath(root.path() + folder));
        settings.installPrefix = root.path() + "/prefix";
        settings.applicationFolder = root.path() + "/prefix/Quarvel";
        settings.trashFolders = {root.path() + "/home/Trash/files"};
        settings.uninstaller = root.path() + "/lib/Uninstall/QuarvelUninstaller";
        settings.arguments = {root.path() + "/lib", "Quarvel Online Backup"};
        settings.markerFile = root.path() + "/lib/tempUninstallFile.txt";
        QFile script(settings.uninstaller);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> \"$1/started\"\n");
        script.close();
        ASSERT_EQ(::chmod(QFile::encodeName(settings.uninstaller).constData(), 0755), 0);
    }

    QString started() const
    {
        QFile file(root.path() + "/lib/started");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool move(const QString &from, const QString &to)
    {
        return ::rename(QFile::encodeName(root.path() + from).constData(),
                        QFile::encodeName(root.path() + to).constData()) == 0;
    }

    QTemporaryDir root;
    QuarvelAutoUnistaller::Settings settings;
};

} // namespace

TEST_F(AutoUninstaller, OnlyTheApplicationMovedIntoATrashCounts)
{
    QuarvelAutoUnistaller watcher(settings);
    const QString app = settings.applicationFolder;
    const QString trash = settings.trashFolders.first();
    struct Case {
        const char *name;
        FSData event;
    };
    const std::vector<Case> noRemoval = {
        {"rename in place", {app, root.path() + "/prefix/Quarvel2", 3}},
        {"another application", {root.path() + "/prefix/Other", trash + "/Other", 3}},
        {"another folder", {app, root.path() + "/elsewhere/Quarvel", 3}},
        {"a trash below the trash", {app, trash + "/deeper/Quarvel", 3}},
        {"a move out only", {app, {}, kFSMovedOut}},
    };
    for (const Case &c : noRemoval) {
        watcher.eventOccured(c.event);
        EXPECT_FALSE(watcher.isUninstalCalled()) << c.name;
    }
    watcher.eventOccured({app, trash + "/Quarvel", 3});
    EXPECT_TRUE(watcher.isUninstalCalled());
    watcher.eventOccured({app, trash + "/Quarvel", 3});
    QElapsedTimer clock;
    clock.start();
    while (started().isEmpty() && clock.elapsed() < 20000)
        QThread::msleep(20); // the uninstaller is a process of its own
    EXPECT_EQ(started(), root.path() + "/lib|Quarvel Online Backup\n");
}

TEST_F(AutoUninstaller, DraggingTheApplicationToATrashStartsTheUninstaller)
{
    QuarvelAutoUnistaller watcher(settings);
    ASSERT_TRUE(watcher.launchWather());
    ASSERT_TRUE(move("/prefix/Quarvel", "/home/Trash/files/Quarvel"));
    QElapsedTimer clock;
    clock.start();
    while (started().isEmpty() && clock.elapsed() < 20000)
        QThread::msleep(20); // the uninstaller is a process of its own
    watcher.stopWatcher();
    EXPECT_EQ(started(), root.path() + "/lib|Quarvel Online Backup\n");
    QFile marker(settings.markerFile);
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), "1");
    EXPECT_EQ(QFileInfo(settings.markerFile).permissions() & QFileDevice::WriteOther, 0);
}

TEST_F(AutoUninstaller, AnUninstallerOthersCanWriteIsNotStarted)
{
    EXPECT_TRUE(QuarvelAutoUnistaller::isTrustedProgram(settings.uninstaller));
    ASSERT_EQ(::chmod(QFile::encodeName(settings.uninstaller).constData(), 0775), 0);
    QString why;
    EXPECT_FALSE(QuarvelAutoUnistaller::isTrustedProgram(settings.uninstaller, &why));
    EXPECT_EQ(why, "others may write it");
    ASSERT_EQ(::chmod(QFile::encodeName(settings.uninstaller).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(root.path() + "/lib/Uninstall").constData(), 0777), 0);
    EXPECT_FALSE(QuarvelAutoUnistaller::isTrustedProgram(settings.uninstaller, &why));
    ::chmod(QFile::encodeName(root.path() + "/lib/Uninstall").constData(), 0755);

    ASSERT_EQ(::chmod(QFile::encodeName(settings.uninstaller).constData(), 0775), 0);
    QuarvelAutoUnistaller watcher(settings);
    ASSERT_TRUE(watcher.launchWather());
    ASSERT_TRUE(move("/prefix/Quarvel", "/home/Trash/files/Quarvel"));
    QElapsedTimer clock;
    clock.start();
    while (!QFile::exists(settings.markerFile) && clock.elapsed() < 20000)
        QThread::msleep(20);
    watcher.stopWatcher();
    EXPECT_TRUE(watcher.isUninstalCalled());
    EXPECT_TRUE(started().isEmpty());
}
