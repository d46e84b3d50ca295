#pragma once

#include "common/script/ScriptControllerDelegate.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class ScriptController;

// What the sync flow asks of the sync tab and of the application around it. Every call has an
// empty default so a sync tab implements what it has.
class QVSyncAccountHost {
public:
    virtual ~QVSyncAccountHost() = default;
    virtual void stopSyncActivateAnimationWithError(const QString &text) { (void)text; }
    virtual void loadSyncWindowWithButtonOption(const QString &option) { (void)option; }
    virtual void handleSyncEnable() {}
    virtual void enableSync() {}
    virtual void disableSyncInCaseOfLoginFail(bool fromLogin) { (void)fromLogin; }
    virtual void showSyncEnableError() {}
    virtual bool isSyncUserCreationInProcess() const { return false; }
    virtual void removeFolderFromSideBar() {}
    virtual void displayFolderOnSidebar() {}
    // The sync view first in the sidebar (plan type 1).
    virtual void displaySyncView() {}
    // The file-manager integration is set up again after the delay.
    virtual void injectFinderPlugin(int delayMsec) { (void)delayMsec; }
    // Restarts the sync helper through its systemd user unit (sync enabled after an installation).
    virtual void restartSyncHelper() {}
    virtual void postSessionSignal(const QString &name, const QVariantMap &info) { (void)name, (void)info; }
};

// The sync account of the signed-in backup account: created when it has none, signed in once per
// run, its credentials and server details copied into the sync details file that the monitor and
// the sync helper read, and the local sync folder chosen and recorded. The sync name and password
// never reach a log.
class QVSyncAccount : private ScriptControllerDelegate {
public:
    // The signed-in backup account.
    struct Account {
        QString name;
        QString password;   // clear
        QString privateKey; // clear
        bool isDefaultKey = true;
    };

    QVSyncAccount(QVSyncAccountHost &host, Account account);
    ~QVSyncAccount() override;

    void createSyncUser();
    void performSyncLogin();
    void resetUnlinkStatus();
    // The sync folder for the signed-in account (the name argument is not used), inside the
    // location when one is given.
    QString syncContainerPathForUser(const QString &accountName, const QString &location = QString()) const;
    void handleSyncContainerPath();
    void setplistEntries(const QVariantMap &reply);
    void setDedavirOrodAccountDetails(const QVariantMap &reply);
    void writeSyncPlist();

    bool isPerformSyncLogingCalledOnce() const { return mCalledOnce; }
    void setIsPerformSyncLogingCalledOnce(bool value) { mCalledOnce = value; }
    bool isFromLogin() const { return mFromLogin; }
    void setIsFromLogin(bool value) { mFromLogin = value; }
    bool handleSyncEnable() const { return mHandleSyncEnable; }
    void setHandleSyncEnable(bool value) { mHandleSyncEnable = value; }
    const QVariantMap &syncUserDetails() const { return mDetails; }
    // The last signed-in account the sign-in window shows (a change re-injects the plug-in).
    void setLastSignedInAccount(std::function<QString()> reader) { mLastAccount = std::move(reader); }

    // Web replies, by the request that answered (also called by tests with scripted replies).
    enum class Request { Create, Credentials, Details };
    void replied(Request request, const QVariant &reply);
    void failed(Request request, const QString &error, bool parsing);

    // A sync name or password from the account script: cut before the first "><" when it holds
    // "</login>".
    static QString cleanedCredential(const QString &value);
    // A web-server value cut before its first "><".
    static QString cleanedServer(const QString &value);
    // Narrows the modes of the folder's tree to at most 0755, following no link.
    static void narrowModes(const QString &folder);

private:
    friend class QVSyncAccountTestAccess;
    void didScriptControllerFinishedSuccessfully(const QVariant &result,
                                                 ScriptController *controller) override;
    void connectionError(const QString &message, ScriptController *controller) override;
    void parsingFailedWithError(const QString &description, ScriptController *controller) override;
    Request requestOf(ScriptController *controller) const;
    QString keyArgument() const;
    QString lowerName() const { return mAccount.name.toLower(); }
    void trace(const QString &text) const;
    void syncEnableFailed();
    bool takePending(Request request);

    QVSyncAccountHost &mHost;
    Account mAccount;
    QVariantMap mDetails;
    std::unique_ptr<ScriptController> createSyncAccount;
    std::unique_ptr<ScriptController> syncUserPassword;
    std::unique_ptr<ScriptController> syncDetails;
    std::function<QString()> mLastAccount;
    bool mCalledOnce = false;
    bool mFromLogin = false;
    bool mHandleSyncEnable = false;
    QSet<int> mPending;
};
