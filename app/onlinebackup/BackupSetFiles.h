#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The files through which a selection tree hands its backup set to the engine and the set
// panes: the set files (20 online, 21 network drive, 22 local sheet), the size files (80, 81, 86),
// the merge files (127, 128), the dedup size and order files (82, 83, with the older 84, 85 moved
// in once), the size flags (88, 89), the expand/collapse flags (121) and the history archive.
// Every file is replaced atomically, the empty set too.
class BackupSetFiles {
public:
    // NetworkDrive: the network-drive tree, which loads the online and network-drive sets and saves
    // only the network-drive files (21, 81, 88 and the mapped-drive flag of 121).
    enum class Owner { Online, LocalSheet, NetworkDrive, Other };

    explicit BackupSetFiles(Owner owner, QString userName = {});

    Owner owner() const { return mOwner; }
    void setUserName(const QString &name) { mUserName = name; }
    // Sleeps between the three attempts of a size-file write; tests put in a no-op.
    void setPause(std::function<void(int seconds)> pause) { mPause = std::move(pause); }
    // Whether a root-form path lies on a network or external drive; ZPUtility's device list by
    // default.
    void setNetworkDriveTest(std::function<bool(const QString &)> test) { mIsNetworkDrive = std::move(test); }

    bool isNetworkDrivePath(const QString &path) const { return mIsNetworkDrive(path); }
    QString pathForDataFile() const;
    QString pathForHistoryFile() const;

    // Writes the masked selection; false (logged) when the set file could not be written, in
    // which case nothing else is touched. A set file whose folder is missing is skipped silently
    // (true, nothing written).
    bool saveDataToDisk(const QSet<QString> &masked);
    // The network-drive tree's save: the selection's paths on network drives (and those already in
    // the network-drive set) to file 21, the mapped-drive flag, the size file 81.
    bool saveNetworkDriveSet(const QStringList &selection);
    void saveEmptyDataToDisk();
    void saveHistoryDataToDisk(const QSet<QString> &history);
    // The saved set as tree paths.
    QSet<QString> loadTreePaths(bool remoteForm) const;
    // Moves the network-drive paths of the online set into the network-drive set; true when
    // any moved.
    bool seprateNetworkDriveBackupSet();
    void saveBackupSetForSizeCalculation(const QStringList &paths, bool isNetworkDrive);
    void saveBackupSetForSizeCalculationForDedup(const QStringList &paths);
    // The size file of the online or local set with "--" for each folder (the engine measures
    // those) and the byte size of every other path (0 when unreadable), then the flag file.
    void setSizeCalculationFlagForFiles(const QStringList &paths);

    static QStringList readArray(const QString &path);
    static bool writeArray(const QString &path, const QStringList &paths);

private:
    QString file(int number) const;
    void writeExpandCollapse(bool hasNetworkDrive) const;
    bool writeWithRetries(const QString &path, const QVariant &value);
    void split(const QStringList &paths, const QStringList &known, QStringList *main, QStringList *net) const;

    Owner mOwner;
    QString mUserName;
    std::function<void(int)> mPause;
    std::function<bool(const QString &)> mIsNetworkDrive;
};
