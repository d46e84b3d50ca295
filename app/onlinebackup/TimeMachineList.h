#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The list of Time Machine folders ("Backups.backupdb") in the online set, kept for the monitor:
// a property-list array of root-form paths at "TimeMachineBakcupFilePath". Every change is
// announced to the monitor through the notifier.
class TimeMachineList {
public:
    static inline const QString kFolderName = QStringLiteral("Backups.backupdb");

    explicit TimeMachineList(std::function<QString()> userName) : mUserName(std::move(userName)) {}

    void setNotifier(std::function<void()> notify) { mNotify = std::move(notify); }
    QString path() const;
    QStringList paths() const;

    // Before a node's check box toggles. A node about to be ticked adds its root form; a ticked
    // node removes the first listed path its tree path ends with. Other names are ignored.
    void handleNode(const QString &name, const QString &treePath, bool isOn);
    // A path removed from a set pane.
    void handlePath(const QString &path);
    // Empties a list that holds anything.
    void clear();

private:
    void write(const QStringList &paths) const;
    void notify() const;

    std::function<QString()> mUserName;
    std::function<void()> mNotify;
};
