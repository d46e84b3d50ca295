#pragma once

#include "engine/foundation/ClientQVXattrBackupManager.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>

// The engine's attribute saver. Time Machine folders keep state in extended attributes that the
// transfer engine does not carry: for each entry X of such a folder, X's attributes and those of
// X's direct children go into the side file ".__X.idxlist" (a property list: name -> attribute
// name -> value bytes), which is uploaded with the backup and put back after a restore.
//
// Only attributes of the "user." namespace are saved and put back: the others carry the system's
// own state (ACLs, capabilities, security labels), which an account's files must never set. The
// folder is read with the profile's user's rights and no link is ever followed.
class QVXattrBackupManager : public ClientQVXattrBackupManager {
public:
    using Attributes = QMap<QString, QByteArray>;

    void setAccount(const Account &account) override;
    void storeXattributesForTimeMachine(const QString &database, const QString &folder) override;
    void backupFile(const QString &folder, const QString &accountPath) override;

    // The restore side's manager: every restore puts attributes back through it. It never holds
    // an account (uploads go through each backup's own manager), so sharing it shares no state.
    static QVXattrBackupManager &SharedQVXattrBackupManager();

    // Puts the saved attributes back on the entries of a restored Time Machine folder and deletes
    // the side files read. Acts only on a folder at or below `restoreRoot`, reached from it one
    // component at a time without following a link. False when the folder could not be reached.
    bool resetXattributesForTimeMachine(const QString &folder, const QString &restoreRoot) const;

    // The engine's install: every operation manager's attribute saver is one of these.
    static void install();

private:
    Account account() const;

    mutable std::mutex mMutex;
    Account mAccount;
};
