#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <sys/types.h>

class MonitorAlerts;
class MonitorTargetOpener;
class QFile;
class QTimer;
class UpdateAlertWindow;
class UpdateProgressWindow;
class URLExchange;
class VurivevAzoveriController;

// What the software update takes from the monitor: alerts, the page opener, the one-line pop-over,
// the start of a program (the launcher), the account signed in, the clock and where the pieces are.
struct SoftwareUpdateHost {
    MonitorAlerts *alerts = nullptr;
    MonitorTargetOpener *opener = nullptr;
    std::function<void(const QString &text)> popOver;
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    std::function<QString()> account;
    std::function<QDateTime()> now; // empty: the current time
    uid_t publicKeyOwner = 0;       // the owner the shipped public key must have (root's)
    int automaticDelayMs = 5000;    // from a due automatic check to the attempt
    bool showWindows = true;        // the update alert and the progress window
};

// Keeps the installed client up to date. Once a day (when due by the date file, and unless the
// account switched "AutoUpdate" off) it asks the account server for the newest version and setup
// name; when the running bundle is older, or the web console asked, it downloads the setup over
// verified HTTPS into "<application folder>/<setup stem>/<setup>" together with its detached
// signature "<setup>.sig", and checks that signature against the public key the program ships
// (setting "UpdatePublicKeyPath"). Only a verified setup is handed over: "checkfile.plist" for the
// engine ("SilentInstall" for an automatic attempt), and for an attended or remote one the launcher
// ("UpdateLauncherPath") with the application folder and the product's full name. A failed check
// removes the download and writes nothing. The package itself is never run here.
class MonitorSoftwareUpdate : public QObject {
    Q_OBJECT
public:
    explicit MonitorSoftwareUpdate(SoftwareUpdateHost host, QObject *parent = nullptr);
    ~MonitorSoftwareUpdate() override;

    // Start-up: clears a left-over download, then checks now and every day, unless the bundle's
    // version ends in "00".
    void start();
    // Carries out the engine's "remoteInstall" and "updateprogress" requests the controller passes on.
    void follow(VurivevAzoveriController *controller);

    // The daily trigger: true when an automatic attempt was scheduled.
    bool AutomaticUpdate();
    void UpdateAutomatic();
    void remoteInstall();
    void showUpdateInProgress();
    void checkforupdatewithscript();
    // The manual check of the status menu: the question or "already installed".
    void updateSoftware();
    void postpone();
    void downloadSoftware();
    void canceldownload();
    void removeUpdateDMGFolder();
    // The update alert of an attended check (update now, or remind me later).
    void showUpdateAlert();

    bool versioncomparator(const QString &serverVersion) const;
    bool quarvelVersioncomparator(const QString &serverVersion) const;
    QString bundleVersion() const;
    // Where the date file, the downloads and "checkfile.plist" live: "UpdateHandOverFolderPath",
    // the user's own 0700 folder, which the engine reads with the user's rights.
    QString applicationFolder() const;
    QString dateFile() const;
    QDateTime getdate() const;
    void setdate(qint64 seconds);

    bool isUpdateRunning() const { return mIsUpdateRunning; }
    bool isRemoteInstall() const { return mIsRemoteInstall; }
    bool isForceSilentInstall() const { return mIsForceSilentInstall; }
    QString version() const { return mVersion; }
    QString setupName() const { return mSetupName; }
    UpdateAlertWindow *updateAlert() const { return mUpdateAlert.get(); }
    UpdateProgressWindow *progressWindow() const { return mProgress.get(); }

signals:
    // An attempt ended: `handedOver` when a verified setup was handed over.
    void attemptFinished(bool handedOver);
    // A version query was answered (or failed) and its decision taken.
    void queryFinished();

private:
    struct Download;
    void invokeVersionAndSetupScript(std::function<void()> then);
    void updateinterface();
    void downloadUpdate();
    void startFetch(const QString &name, const QString &target, bool signature);
    void fetchFinished(bool signature);
    void downloadFailed(const QString &why);
    void downloadDidFinish();
    void removeAttemptFiles();
    void launchQuarvel();
    bool attended() const { return !mIsRemoteInstall && !mIsForceSilentInstall; }
    void clearAttempt();
    QDateTime now() const;
    QString downloadFolder() const;
    // Makes the application folder when missing; false unless it is the user's own, 0700, no link.
    bool prepareApplicationFolder() const;

    SoftwareUpdateHost mHost;
    QString mVersion;
    QString mSetupName;
    bool mIsUpdateRunning = false;
    bool mIsRemoteInstall = false;
    bool mIsForceSilentInstall = false;
    qint64 mOngoingLength = 0;
    qint64 mTotalContentLength = 0;
    std::unique_ptr<Download> mDownload;
    std::unique_ptr<UpdateAlertWindow> mUpdateAlert;
    std::unique_ptr<UpdateProgressWindow> mProgress;
    QTimer *mDailyTimer = nullptr;
    QThreadPool mPool;
};
