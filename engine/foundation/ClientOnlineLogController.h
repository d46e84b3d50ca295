#pragma once

#include <QString>
#include <QStringList>

#include "foundation/FactoryHook.h"

#include <functional>
#include <memory>

// The session-log keeper of one operation: the session log of an online run, its record for the
// upload into the account and the backup summary post to the account server. Made through the
// factory the engine sets at start-up; without one an operation keeps no session log.
class ClientOnlineLogController {
public:
    using Factory = FactoryHook<ClientOnlineLogController>::Factory;

    virtual ~ClientOnlineLogController() = default;

    static void setFactory(Factory factory) { hook().set(std::move(factory)); }
    // A new keeper; null when no factory is set.
    static std::shared_ptr<ClientOnlineLogController> create() { return hook().make(); }

    virtual void setProfileName(const QString &profile) = 0;
    virtual void SetSessionPath(const QString &folder) = 0;
    virtual void setOperationStartTime(const QString &time) = 0;
    virtual void setOperationStatus(const QString &status) = 0;
    virtual void SetUserName(const QString &user) = 0;
    // The secrets in the scrambled form the account record keeps; the keeper hands them to the
    // transfer engine through owner-only files only.
    virtual void SetPassword(const QString &scrambledPassword) = 0;
    virtual void SetPrivateKeyPath(const QString &scrambledPrivateKey) = 0;
    virtual void SetServerIP(const QString &storageServer) = 0;
    virtual void setNewServerIP(const QString &webServer) = 0;
    virtual void SetPort(const QString &portArgument) = 0;
    virtual void SetExecuterPath(const QString &engine) = 0;
    virtual void setIsCDP(bool cdp) = 0;
    virtual void setSingleSessionFilePerDay(bool single) = 0;
    virtual void SetVornUser(bool vorn) = 0;
    virtual void SetDefaultKeyFlag(bool defaultKey) = 0;
    virtual void setMpcName(const QString &computer) = 0;

    // One line of the session log.
    virtual int AppendOperationMessage(const QString &line) = 0;
    // The current session log; null when there is none.
    virtual QString OperationSessionFile() const = 0;
    // Removes the lines holding "File: " and each path.
    virtual void removeSuccessFileEntries(const QStringList &paths) = 0;
    // Appends the record and uploads it with the session log into the account.
    virtual int AppendMessageSessionUpload(const QString &record, const QString &localFolder,
                                           const QString &serverPath) = 0;
    // The backup summary, posted to the account server over verified HTTPS only; the password
    // goes in the request body and never into a log.
    virtual bool sendDashboardInfoforUser(const QString &user, const QString &password, qint64 deviceType,
                                          const QString &backupStatus, const QString &backupType,
                                          const QString &backupQuota, const QString &backupDate,
                                          const QString &deviceName, qint64 fileCount, qint64 successCount,
                                          qint64 failureCount, qint64 existingCount) = 0;

private:
    static FactoryHook<ClientOnlineLogController> &hook()
    {
        static FactoryHook<ClientOnlineLogController> instance;
        return instance;
    }
};
