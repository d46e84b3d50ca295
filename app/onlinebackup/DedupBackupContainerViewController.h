#pragma once

#include "app/views/PreferencePaneInterfaces.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

class BackupViewController;
class LocalBackupViewControllerInterface;
class OnlineBackupHost;

// The Online Backup tab: the online/local choice at the top, a file-type header and one pane
// below it: the online backup view, or the local backup view. When the online set holds a
// network drive (expand/collapse file 121), the online pane is split: the online view above and
// the network-drive set below, open or collapsed to a bar.
class DedupBackupContainerViewController : public QWidget, public DedupBackupContainerViewControllerInterface {
    Q_OBJECT

public:
    DedupBackupContainerViewController(OnlineBackupHost &host, QWidget *parent = nullptr);

    void setBackupViewController(BackupViewController *view);
    void setLocalViewController(LocalBackupViewControllerInterface *view, QWidget *widget) override;
    // The network-drive set pane shown in the split layout.
    void setNetworkDriveView(QWidget *view);

    // 0 online, 1 local; any other tag only redraws.
    void changeBackupType(int tag);
    void isOnlineTab(bool online) override;
    // Which choice is selected; the original read this back from the radio images.
    bool isOnlineSelected() const override { return mOnlineSelected; }
    void setMainUI() override;
    void refreshView() { setMainUI(); }
    void resetMainUI();
    void expendCollapseBtnAction();
    void isNetworkDriveBanckupSetExpanded(bool collapsed);
    void customizeBackupSetInterface(bool collapsed) override { isNetworkDriveBanckupSetExpanded(collapsed); }
    QPushButton *collapseBtn() const { return mCollapse; }
    void setControlsStatus(bool enabled) override;
    // Accounts on a private cloud and sister-service accounts have no local choice: the choice is
    // hidden and the online pane shown. `resetBackupViewFrame` shows the choice again.
    void loadBackupType() override;
    void resetBackupViewFrame() override;
    void showBackupTypeChoice(bool shown) override;
    void resetFrameForBackupType(const QString &, bool) {}

    QRadioButton *onlineBackupRadioButton() const { return mOnline; }
    QRadioButton *localBackupRadioButton() const { return mLocal; }
    QWidget *onlineBackupContainerBox() const { return mSinglePane; }
    QWidget *onlineExpendBackupContainerBox() const { return mUpperSplit; }
    QWidget *mappedBackupContainerBox() const { return mMappedBox; }
    QWidget *mappedCollapseBackupContainerBox() const { return mCollapsedBar; }
    QWidget *onlineBackupContainerFileTypeHeaderBox() const { return mHeaderBox; }
    QPushButton *archiveCleanupButton() const { return mArchiveCleanup; }
    QPushButton *expendCollapseBtn() const { return mExpand; }
    // The timer and scanning text while a network drive is part of the backup.
    QLabel *mBackupTimerDisplayButton() const override { return mTimerDisplay; }
    bool mMappedDriveAdded() const { return mMappedAdded; }

private:
    void singlePaneLayout();
    void place(QWidget *box, QWidget *content);
    void updateTitles();

    OnlineBackupHost &mHost;
    QPointer<BackupViewController> mBackupView;
    LocalBackupViewControllerInterface *mLocalView = nullptr;
    QPointer<QWidget> mLocalWidget;
    QPointer<QWidget> mNetworkDriveView;
    QRadioButton *mOnline, *mLocal;
    QWidget *mHeaderBox;
    QLabel *mHeader;
    QWidget *mSinglePane, *mUpperSplit, *mMappedBox, *mCollapsedBar;
    QPushButton *mArchiveCleanup, *mExpand;
    QPushButton *mCollapse = nullptr;
    QLabel *mTimerDisplay;
    QPushButton *mOnlineHelp;
    bool mOnlineSelected = true;
    bool mMappedAdded = false;
    bool mDisableUI = false;
};
