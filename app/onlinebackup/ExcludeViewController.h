#pragma once

#include "app/onlinebackup/ExcludeSettings.h"
#include "app/views/PreferencePaneInterfaces.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class BackupViewController;
class FileSystemController;
class OnlineBackupHost;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

// The exclusions panel: full paths (the system defaults, the profile's defaults and the user's
// own), partial names and hidden files, kept in the account's entry of the settings file. Every
// change of a list is announced with `mainAppAddRemoveFileToExclude` (the selection trees follow
// it); a save tells the engine ("ExcludeChanged") and, for deduplicating accounts, asks for a new
// walk of the set.
class ExcludeViewController : public QWidget, public ExcludeViewControllerInterface {
    Q_OBJECT

public:
    enum Column { StateColumn = 0, PathColumn = 1 };

    explicit ExcludeViewController(OnlineBackupHost &host, QWidget *parent = nullptr);

    void setBackupViewController(BackupViewController *view) { mBackupView = view; }
    void setSettingsView(SettingsViewControllerInterface *settings) { mSettingsView = settings; }
    // The profile's home folder; empty: this process's home.
    void setHomeFolder(const QString &home) { mHome = home; }

    // ExcludeViewControllerInterface
    void loadTableViews() override;
    void loadExcludeSet() override;
    void saveExcludePreference() override;
    void lockExcludeDetails() override;
    void fetchPreferenceValuesFromFile() override;
    void loadPartialExcludePreference() override;
    void loadExcludePreference() override;
    void setSaveButtonEnabled(bool enabled) override;

    // The settings window's Save.
    void saveExcludeSettings() override;
    // The panel's own save button.
    void saveExcludeViewSettings();
    void dismissSaveChanges();
    // 0 shows the full paths, 1 the partial names; -1 keeps the choice shown.
    void changePathView(int tag = -1) override;
    // The tree marks what the lists exclude, and its own exclusions reload the full-path list.
    void followTree(FileSystemController *tree);

    // Full-path list edits.
    void addToExclusionList(const QStringList &paths);
    void removeFilesFromExclusionList();
    void toggleCheckBoxState(QTableWidget *table, int row);
    // Partial-name list edits.
    void addPartialPathToExclusionList();
    void renamePartialEntry(int row, const QString &text);
    void removePartialPathFromExclusionList();
    // The Delete key in either table.
    void deleteItemFromTableView(QTableWidget *table);
    void sendPartialExcludeSetToMainApp();

    const QList<SourceListNode> &fullPathEntries() const { return mExcludeFileDataSource; }
    const QList<SourceListNode> &partialEntries() const { return mPartialEntries; }
    QTableWidget *mExcludeFilesTableView() const { return mFullTable; }
    QTableWidget *mPartialExcludeListTableView() const { return mPartialTable; }
    QCheckBox *excludeCheckbox() const { return mHiddenBox; }
    QPushButton *ExcludeSaveSettings() const { return mSaveButton; }
    QPushButton *addToExclusionListButton() const { return mAddFull; }
    QPushButton *removeFromExclusionListButton() const { return mRemoveFull; }
    QPushButton *addToPartialExclusionListButton() const { return mAddPartial; }
    QPushButton *removeFromPartialExclusionListButton() const { return mRemovePartial; }
    QLabel *excludeLockIcon() const { return mLockIcon; }
    bool shouldLockPartialExcludeChanges() const { return mPartialLocked; }
    bool isExcludeSettingChanged() const { return mChanged; }
    void setIsExcludeSettingChanged(bool changed) { mChanged = changed; }
    int shownList() const;

public slots:
    // Another view wrote an exclusion: the full-path list is read again.
    void addRemoveFileToExclude();

signals:
    // "add" {"add": paths}, "Remove" {"Remove": path} or "PartialExcludeSet" {"PartialExcludeSet": patterns}.
    void mainAppAddRemoveFileToExclude(const QString &object, const QVariantMap &info);

protected:
    // Delete and Backspace in either list remove its selected row.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ExcludeSettings settings() const;
    QString applicationName() const;
    void reloadFullTable();
    void reloadPartialTable();
    void markChanged();
    void updateButtons();
    bool isDefaultFullPath(const QString &name) const;
    bool isDefaultPartialName(const QString &name) const;
    void sendExcludeChanged();
    void requestEnumeration();
    void enableSaveLater();

    OnlineBackupHost &mHost;
    QPointer<BackupViewController> mBackupView;
    SettingsViewControllerInterface *mSettingsView = nullptr;
    QString mHome;
    QList<SourceListNode> mExcludeFileDataSource;
    QList<SourceListNode> mPartialEntries;
    QTableWidget *mFullTable, *mPartialTable;
    QCheckBox *mHiddenBox;
    QButtonGroup *mRadios;
    QPushButton *mAddFull, *mRemoveFull, *mAddPartial, *mRemovePartial, *mSaveButton;
    QLabel *mLockIcon;
    bool mPartialLocked = false;
    bool mChanged = false;
    bool mFilling = false;
};
