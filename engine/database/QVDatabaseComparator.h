#pragma once

#include <QString>
#include <QVariantList>

// Joins two backup-state database files of an account on the file name: the account's database
// "<account>.zp" and its copy "<account>copy.zp" in the account's database folder of the profile.
// The files are the profile user's: they are read with that user's rights, never written.
class QVDatabaseComparator {
public:
    QVDatabaseComparator() = default;

    void SetUserName(const QString &userName, const QString &profileName);

    // One map per file row of the database whose name the copy holds as well: NAME, FILE_LMD,
    // FILE_SIZE, HASH_VALUE, SEEK_ID and FULLPATHSEEK_ID of the database's row, as text. Empty when
    // either file cannot be opened or attached. Both paths are ignored: the files are the account's.
    QVariantList compareClientServerDataBaseWithPath(const QString &clientDBPath,
                                                     const QString &serverDBPath);

private:
    QString mProfileName;
    QString mUserName;
};
