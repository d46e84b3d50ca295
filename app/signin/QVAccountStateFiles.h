#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

struct QVSignInContext;
class QVAccountData;

// The small files the windowed application writes for the engine, the monitor and its own later
// runs after a sign-in: private-key files and their check files, the storage-service marker, the
// web-management state, remember-me, the passwords of scheduled jobs, background requests and
// the SSL tunnel configuration.
class QVAccountStateFiles {
public:
    QVAccountStateFiles(QVSignInContext *context, QVAccountData *data);

    void setEncryptionDetails();
    void createCheckSums();
    void writeVornStatusToFile();
    // The dedup status file {"EnumerationStatus": "1"}, written once and never overwritten.
    static void writeDedupStatusInPlist();
    void initialiseWebManagement();
    static bool isMagicFileExists();
    void rememberMe(int state);
    void validatePasswordOfScheduledJobs();
    // `backupSet` none: an empty list (the main controller hands the online view's set).
    void notifyDaemonWithOpCode(const QString &opCode, const std::optional<QStringList> &backupSet);
    // Writes the tunnel configuration (owner-only) after stopping the tunnel of the last one.
    // False when a setting would break the file's lines.
    bool launchStunnel();
    // The configuration text; a null text when a value holds a line break or control character.
    static QString stunnelConfiguration(const QString &pidFile, const QVariantMap &proxySettings,
                                        const QString &storageServer);
    // The account's local-backup folder on a destination drive (its mount path): the restore
    // view's re-index and local delete and the search view's local delete work there.
    static QString currentBackupPath(const QString &drive, const QString &account);

private:
    QVSignInContext *mContext;
    QVAccountData *mData;
};
