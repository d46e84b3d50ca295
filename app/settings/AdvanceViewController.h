#pragma once

#include "app/views/PreferencePaneInterfaces.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QTableWidget;

// The Time Machine drives of the advanced view: one row per "Backups.backupdb" folder of a mounted
// volume, ticked when the account's Time Machine set file lists it; the settings save writes the
// ticked ones back. Linux has no Time Machine, so the list is empty unless such folders exist.
class AdvanceViewController : public QWidget, public PreferenceLoaderInterface {
    Q_OBJECT

public:
    struct Hooks {
        std::function<QString()> account;
        std::function<QString()> planType;
        // The folders on mounted volumes, in volume order (`ZPUtilityBase::timeMachineFolders`).
        std::function<QStringList()> folders;
        std::function<void()> markChanged;
    };

    explicit AdvanceViewController(Hooks hooks, QWidget *parent = nullptr);

    // "TimeMachineBakcupFilePath" of the account.
    QString setFilePath() const;
    void loadTimeMachineBackupSet();
    // The shell's reload after a settings change.
    void loadPrefrences() override { loadTimeMachineBackupSet(); }
    // Writes the ticked folders, in list order; nothing without an account.
    bool saveTimeMachineBackupSet() const;
    // The user's click on a row's box.
    void toggleCheckBoxState(int row);
    // The stored folders that are present.
    QStringList timeMachineBackupSet() const { return mBackupSet; }

    QTableWidget *table() const { return mTable; }
    QLabel *defaultLabel() const { return mDefaultLabel; }

private:
    Hooks mHooks;
    QTableWidget *mTable;
    QLabel *mDefaultLabel;
    QStringList mFolders;
    QList<bool> mChecked;
    QStringList mBackupSet;
};
