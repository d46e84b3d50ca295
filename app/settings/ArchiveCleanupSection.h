#pragma once

#include "common/foundation/GeneralSettingsStore.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

// The settings tab's Archive cleanup section: periodic cleanup ("Automatic Sync": switch, days,
// cut-off percentage 5 to 25) stored with the tab's save, the "arch_cleanup" lock, and "Cleanup
// Now" with a cut-off of its own that is handed to the online backup view for the next run (the
// file always keeps 100).
class ArchiveCleanupSection : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<QString()> account;
        // The online backup view starts the cleanup with the cut-off; false when it cannot.
        std::function<bool(qint64 totalPercentage)> startCleanupNow;
        std::function<void()> markChanged;
        std::function<void(const QString &message)> alert;
        std::function<void(const QUrl &url)> openUrl;
        QString lockPath; // 119 of the catalogue by default
    };

    explicit ArchiveCleanupSection(Hooks hooks, QWidget *parent = nullptr);

    // Fills the controls from the account's entry (0 or missing gives 30 days, 5 % and 100 %).
    void loadArchiveCleanupPrefrences();
    void updatePeriodicCleanupLock();
    // What the tab's save stores ("mTotalPercentageOfFiles" always 100).
    GeneralSettingsStore::Cleanup values() const;
    // After a save, or when the section is entered: the cut-off goes back to the stored 100.
    void revertArchiveCleanupValueToDefault();
    void cleanupNowAction();
    void stopCleanupProgressInd();
    // The cleanup-percentage explanation, 380 by 168, below its info button.
    QWidget *showCleanupPopover();
    void closePopoverMessage();
    // The help page the "Know More" words open.
    static QUrl knowMoreUrl();
    // What the cleanup percentage means (localized), for every place that explains it.
    static QString cleanupPercentageExplanation();

    bool isArchiveCleanupNowDone() const { return mCleanupNowDone; }
    QCheckBox *automaticSync() const { return mSwitch; }
    QLabel *onOffLabel() const { return mOnOff; }
    QSpinBox *percentageStepper() const { return mPercentage; }
    QSpinBox *daysStepper() const { return mDays; }
    QSpinBox *totalPercentageStepper() const { return mTotal; }
    QLabel *warningLabel() const { return mWarning; }
    QLabel *lockIcon() const { return mLock; }
    QProgressBar *progress() const { return mProgress; }
    QPushButton *cleanupNowButton() const { return mCleanupNow; }

private:
    void automaticSyncChanged(bool on);
    GeneralSettingsStore store() const;

    Hooks mHooks;
    QCheckBox *mSwitch;
    QLabel *mOnOff, *mWarning, *mLock, *mPreparing;
    QSpinBox *mPercentage, *mDays, *mTotal;
    QProgressBar *mProgress;
    QPushButton *mCleanupNow, *mInfo;
    QWidget *mPopover = nullptr;
    bool mCleanupNowDone = true;
    bool mLocked = false;
    bool mFilling = false;
};
