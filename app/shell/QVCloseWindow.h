#pragma once

#include "app/views/QVAlertPresenter.h"

#include <QObject>
#include <QString>
#include <QVariantList>

class QVAlertPresenter;

// What closing the main window needs of the application around it.
class QVCloseWindowHost {
public:
    virtual ~QVCloseWindowHost() = default;
    virtual QVAlertPresenter &alertPresenter() = 0;
    virtual QString accountName() const = 0;
    virtual QString consoleUser() const = 0;
    // Settings or scheduler changes not saved, or no archive cleanup started from the settings tab.
    virtual bool hasUnsavedSettings() const = 0;
    virtual void saveSettings() = 0;
    virtual void markSettingsClean() = 0;
    virtual void stopBackup() = 0;
    virtual void stopRestore() = 0;
    virtual void stopLocalBackup() = 0;
    virtual bool isReIndexInProgress() const = 0;
    virtual bool isTwoStepVerificationVisible() const = 0;
    virtual void flushLocalListing() = 0;
    virtual void stopLocalListing() = 0;
    virtual bool isStorageServiceAccount() const = 0;
    virtual void cancelDelete() = 0;
    virtual void stopReIndexing() = 0;
    virtual QString lastSignedInAccount() const = 0;
    virtual void terminate() = 0;
    virtual void writeNotificationDetails() = 0;
};

// Closing the main window: the unsaved settings question, the account's running interactive jobs
// (kept in the engine or stopped), the re-indexing warning, then the listing work stopped and the
// application ended. The two one-second pauses before ending are timers, so the window keeps
// drawing meanwhile.
class QVCloseWindow : public QObject {
    Q_OBJECT

public:
    struct RunningJobs {
        bool onlineBackup = false;
        bool networkDriveBackup = false;
        bool restore = false;
        bool localBackup = false;
        bool any() const { return onlineBackup || networkDriveBackup || restore || localBackup; }
        bool anyBackup() const { return onlineBackup || networkDriveBackup || localBackup; }
        // "Restore", "Backup/Restore" or "Backup".
        QString word() const;
    };
    // The jobs of `profile` among an account's CurrentJobs entries; scheduled jobs never count,
    // continuous protection only for restores.
    static RunningJobs sortJobs(const QVariantList &jobs, const QString &profile);
    // None when the account is disconnected or the engine lists no jobs.
    static RunningJobs runningJobs(const QString &account, const QString &profile);

    explicit QVCloseWindow(QVCloseWindowHost &host, QObject *parent = nullptr);
    void setPauseMsec(int msec) { mPauseMsec = msec; }

    // True when the application ended at once; false when the window stays open or the ending
    // follows the pauses.
    bool windowShouldClose();
    bool isClosing() const { return mClosing; }

private:
    // Escape and closing the question give `harmless`.
    int ask(const QString &message, QVAlertButton harmless, const QString &defaultButton, const QString &alternate,
            const QString &other = {});
    void afterFirstPause(bool pause);
    void finish();

    QVCloseWindowHost &mHost;
    int mPauseMsec = 1000;
    bool mClosing = false;
};
