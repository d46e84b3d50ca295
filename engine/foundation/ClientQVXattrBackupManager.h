#pragma once

#include <QString>

// The saver of extended attributes: stores the attributes of a Time Machine database's entries in
// attribute list files and uploads those files into the account.
class ClientQVXattrBackupManager {
public:
    // The account it uploads to. The secrets are the engine's encoded forms.
    struct Account {
        QString userName;
        QString encodedPassword;
        QString storageServer;
        QString serverIP;
        QString port;
        bool isStorageServiceAccount = true;
        bool isDefaultKey = false;
        bool isLocalBackup = false;
        QString privateKey;
        QString deviceID;
        QString executable;
        // The profile whose folders are saved: they are read with that user's rights.
        QString profile;
    };

    virtual ~ClientQVXattrBackupManager() = default;
    virtual void setAccount(const Account &account) = 0;
    // Writes the list files ("%@/.__%@.idxlist") of the database's entries and "source.txt" into
    // the folder.
    virtual void storeXattributesForTimeMachine(const QString &database, const QString &folder) = 0;
    // Uploads the folder's list files to the account path; blocks until done.
    virtual void backupFile(const QString &folder, const QString &accountPath) = 0;
};
