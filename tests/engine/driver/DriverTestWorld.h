#pragma once

#include "tests/support/SessionUploadsEnd.h"
#include "tests/support/TestBundle.h"

#include "engine/driver/DriverPaths.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QVariantList>

#include <mutex>
#include <pwd.h>
#include <unistd.h>

// A private configuration table for one test, with profile homes in its folder
// ("<root>/homes/<profile>").
class DriverTestWorld {
public:
    DriverTestWorld()
    {
        QVariantMap table = mBundle.table();
        table.insert("ProfileHomeFolderPath", homes() + "/%@");
        PropertyList::write(mBundle.bundlePath() + "/Localizable.plist", table);
        reloadZPLocalizedStringTable();
    }
    TestBundle &bundle() { return mBundle; }
    QString root() const { return mBundle.root(); }
    QString homes() const { return mBundle.root() + "/homes"; }
    // The profile of the running user, with its home made.
    QString profile() const
    {
        const passwd *entry = ::getpwuid(::geteuid());
        const QString name = entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
        QDir().mkpath(homes() + "/" + name);
        return name;
    }

private:
    TestBundle mBundle;
    SessionUploadsEnd mUploadsEnd; // after the bundle: goes before its folder
};

// The path table of a test: each key answers what the test put in.
class TablePaths : public DriverPaths {
public:
    QString pathForKey(const QString &key) const override { return paths.value(key); }
    QString homeProfile() const override { return home; }
    // Puts the key at a path of its own below the folder.
    QString place(const QString &key, const QString &folder, const QString &name)
    {
        QDir().mkpath(folder);
        return paths[key] = folder + "/" + name;
    }
    // The engines' list and error files, below the folder.
    void placeEngineFiles(const QString &folder)
    {
        for (const char *key : {"SchedulerSourceAFilePath", "SchedulerSourceBFilePath", "SchedulerEngine1ErrorPath",
                                "SchedulerEngine2ErrorPath"})
            place(key, folder, key);
    }
    // A whole job's folders below the root; the engine's preferences ask for no SSL tunnel, so the
    // engines reach the service (or the rsync daemon) directly.
    void placeJobFolders(const QString &root)
    {
        placeEngineFiles(root + "/Scheduler");
        paths["ScheduleBackupFolderPath"] = root + "/ScheduleBackup";
        paths["RootUserFolder"] = root + "/RootUser";
        QDir().mkpath(root + "/RootUser");
        QDir().mkpath(root + "/ScheduleBackup");
        paths["DeamonPreferencePath"] = root + "/engine.plist";
        PropertyList::write(root + "/engine.plist", QVariantMap{{"SKeyL", false}});
    }
    QMap<QString, QString> paths;
    // The profile whose home "~" stands for.
    QString home;
};

// The messages the driver sent.
class RecordingDriverLink : public DriverLink {
public:
    void sendToMonitors(const QVariantMap &message, long tag) override
    {
        std::lock_guard lock(mutex);
        monitors.append(message);
        lastTag = tag;
    }
    void sendToApplication(const QVariantMap &message, long tag, const QString &profile,
                           const QString &account) override
    {
        std::lock_guard lock(mutex);
        applications.append(QVariantMap{{"message", message}, {"profile", profile}, {"account", account}});
        lastTag = tag;
    }
    std::mutex mutex;
    QVariantList monitors;
    QVariantList applications;
    long lastTag = 0;
};
