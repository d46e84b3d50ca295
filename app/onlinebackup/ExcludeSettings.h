#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// One row of an exclusion list: a full path or a partial name, with its state (1 in force).
struct SourceListNode {
    QString name;
    qint64 state = 0;
    bool isAFile = false;
    // Folders before files; equal otherwise.
    static bool folderFirst(const SourceListNode &a, const SourceListNode &b) { return !a.isAFile && b.isAFile; }
};

// The exclusion settings of one account: its entry in the application settings file ("Default
// Exclusion", "User Profile Default Exclusion", "User specified Exclusion", "Partial File
// Exclusion" and the hidden-files switch). Reads seed the defaults; the lists in memory are the
// working copy until `save`.
class ExcludeSettings {
public:
    struct Paths {
        QString settings;      // the settings file (application file 118)
        QString monitorPrefs;  // the monitor's preference file, keyed by account
        QString home;          // the profile's home folder
    };
    ExcludeSettings(Paths paths, QString account);

    // The 24 system paths of the default list.
    // Whether `path` is the profile's home or a folder above it.
    bool holdsHome(const QString &path) const;
    static const QStringList &defaultSystemPaths();
    // The seven default partial names.
    static QStringList defaultPartialNames(const QString &applicationName);
    QStringList profileDefaultPaths() const;

    // Seeds the account's entry with the default lists it lacks and writes the file.
    void fetchPreferenceValuesFromFile();
    // The full-path list, folders first; `hiddenExcluded` receives the hidden-files switch. An older
    // top-level switch moves into the account's entry.
    QList<SourceListNode> loadFullPaths(bool *hiddenExcluded, bool excludeSystemFiles);
    // The partial list; `onlineSet` decides whether "Backups.backupdb" starts unticked.
    QList<SourceListNode> loadPartialNames(const QString &applicationName, const QStringList &onlineSet) const;
    // Writes the lists into the account's entry (other keys kept), atomically. False without an
    // account or when the file cannot be written.
    bool save(bool hiddenExcluded, const QList<SourceListNode> &fullPaths,
              const QList<SourceListNode> &partialNames) const;

private:
    QVariantMap entry() const;

    Paths mPaths;
    QString mAccount;
};
