#pragma once

#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "common/platform/MountTable.h"
#include "common/platform/SystemLocations.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace onlinebackuptest {

inline const QString kAccount = QStringLiteral("alice");

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_onlinebackup_tests";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv); // never destroyed, as in the shell's tests
}

// The volumes root of the bundle with two mounted volumes ("alice/STICK" and "Backup") in the
// mount table, and the account's folder made.
inline QString prepareVolumes()
{
    User::sharedUser()->setUserName(kAccount);
    QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
    QDir().mkpath(QFileInfo(QVSupportFileManager::idFileManager()->pathForApplicationFile(
                                ApplicationFile::BackupsetPath))
                      .absolutePath());
    const QString volumes = SystemLocations::volumesRoot();
    for (const char *name : {"alice/STICK", "Backup"})
        QDir().mkpath(volumes + "/" + name);
    TestFiles::write(MountTable::mountInfoPath(), TestFiles::mountInfoFixture(volumes));
    return volumes;
}

} // namespace onlinebackuptest
