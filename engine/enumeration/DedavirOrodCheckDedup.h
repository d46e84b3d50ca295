#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Server sync check of a dedup account's checksum records: a file whose checksum and full-path
// seek id the account mirror already holds is on the server as it is, so its record is marked
// backed up (BACKUP_STATUS 0, CONSIDERED 1) and the cleanup table learns it is there. Records
// without a checksum ("NA") are never marked. One object serves one result file.
class DedavirOrodCheckDedup {
public:
    DedavirOrodCheckDedup(const QString &userName, const QString &profileName)
        : mUserName(userName), mProfileName(profileName)
    {
    }

    // `records` maps "<checksum>_<full-path seek id>" to a checksum record; matches change in place.
    void syncCheckIfAccountDBPresentAndUpdateSyncBackupStatus(QVariantMap &records);

    // Runs the check over a list of checksum records, keyed as above, and gives the list back
    // with the matches marked. Records without a seek id stay as they are.
    static QVariantList checkedRecords(const QString &userName, const QString &profileName,
                                       const QVariantList &records);

private:
    QString mUserName;
    QString mProfileName;
};
