#pragma once

#include "engine/enumeration/FSWatcher.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// Notices the windowed application's folder being moved from the install prefix into a profile's
// trash and starts the uninstaller as root, once. Only the prefix and the trash folders themselves
// are watched (inotify, not their trees). The uninstaller runs only when it is a root-owned regular
// file that nobody else can write, below folders nobody else can change.
class QuarvelAutoUnistaller : public FSWatcherDelegate {
public:
    struct Settings {
        QString installPrefix;     // the folder holding the application's folder
        QString applicationFolder; // the application's folder in it
        QStringList trashFolders;  // every profile's trash ("~/.local/share/Trash/files")
        QString uninstaller;       // the program to start
        QStringList arguments;     // its arguments
        QString markerFile;        // "1" is left here before it starts
    };
    // The installed places: the application's bundle beside the engine's, the machine's profiles'
    // trash folders, the uninstaller installed with the programs (it purges the package) and the
    // marker beside the table's "UninstallPath".
    static Settings installedSettings();

    explicit QuarvelAutoUnistaller(Settings settings);
    ~QuarvelAutoUnistaller() override;

    // Starts watching on a thread of its own; true once the folders are watched.
    bool launchWather();
    void stopWatcher();
    bool isUninstalCalled() const { return mIsUninstalCalled.load(); }

    void eventOccured(const FSData &data) override;
    // Whether the program may be run as root: a root-owned regular file without group or other
    // write, every folder above it root's and not writable by others (or sticky).
    static bool isTrustedProgram(const QString &path, QString *why = nullptr);

private:
    void removalDetected();
    void endWatching(const QString &why);

    Settings mSettings;
    std::unique_ptr<FSWatcher> mWatcher;
    std::thread mThread;
    std::atomic<bool> mIsUninstalCalled{false};
};
