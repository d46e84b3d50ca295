#pragma once

#include "engine/operations/QuarvelEnumerateBackupManager.h"

#include <QMap>
#include <QString>

#include <mutex>

// The manager of online backups of rsync-type accounts: lists come from walking the backup set,
// as for the enumeration manager; what it adds is the transport. The runs go through the engine's
// SSL tunnel or straight to the server's plain port (QuarvelRsyncTransport), and the pool keeps a
// second argument table for the plain port, to which it falls back when the tunnel keeps failing.
// The tunnel is stopped when the engines are done.
class QuarvelRsyncBackupManager : public QuarvelEnumerateBackupManager {
public:
    QuarvelRsyncBackupManager();
    ~QuarvelRsyncBackupManager() override;

    bool initializeBackupOperation() override;
    void setArgumentsWhenSSlIsDisabled();
    void checkForSSL();
    void cleanExecutables();
    QMap<QString, QString> disableSSLArguments() const;

    void enginesControllerDidCompleteAllEnginesProcessing() override;
    void disableSSLAndKillSSLExe() override;

protected:
    void completeOperation() override;

private:
    mutable std::mutex mTablesLock;
    QMap<QString, QString> mDisableSSLArguments;
};

// Makes the backup controllers' rsync-type backups run through QuarvelRsyncBackupManager.
void installRsyncBackupManager();
