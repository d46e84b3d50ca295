#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

// A small view of one account's sync settings: the sync folder, a button to choose another and a
// check box for sync on or off, kept in property lists keyed by the account. Nothing is written
// before an account is set. While sync is on, "Sync.plist" (two levels above the sync details
// file) holds a copy of the details.
class MonitorSyncViewController : public QWidget {
    Q_OBJECT
public:
    explicit MonitorSyncViewController(QWidget *parent = nullptr);

    void setUserName(const QString &name) { mUserName = name; }
    void loadSyncPreference();
    // Opens the folder chooser; a confirmed choice goes on to openPanelDidEnd.
    void chooseSyncLocation();
    // `returnCode` 1 confirms the folder; anything else changes nothing.
    void openPanelDidEnd(const QString &folder, int returnCode);
    void enableDisableSync(bool on);

    QString syncPlistPath() const;

private:
    friend class MonitorSyncViewControllerTestAccess;
    QString detailsPath() const;

    QString mUserName;
    QLineEdit *sycnHomePathField;
    QPushButton *chooseButton;
    QCheckBox *enableDisableSyncButton;
};
