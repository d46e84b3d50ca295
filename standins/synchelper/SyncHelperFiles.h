#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The files the sync helper stand-in reads and writes: the sync details (pause flag, quota), the
// selective-sync file it applies to the sync folder, and the request files it leaves for the
// monitor's web-access and share windows.
class SyncHelperFiles {
public:
    // Quota figures the stand-in reports after a recalculation.
    static constexpr double kUsedQuota = 1536;
    static constexpr double kTotalQuota = 4096;

    explicit SyncHelperFiles(QString detailsPath, QString selectivePath = QString());

    // The account's entries in the shared sync files, each a dictionary keyed by the lower-cased
    // account name: the enable state, the unlink marks and the sync folder's reference.
    struct AccountFiles {
        QString user;
        QString enableState;
        QString unlink;
        QString folderReference;
    };
    void setAccountFiles(AccountFiles files) { mAccount = std::move(files); }
    const AccountFiles &accountFiles() const { return mAccount; }
    // The helper runs while the enable state is true (no enable-state file given: always).
    bool isEnabled() const;
    // An unlinked account is not synced until its password is given again.
    bool isUnlinked() const;
    // The folder kept in step: the folder reference's entry, else the details' "Sync container path".
    QString syncFolder() const;

    // Whether a sync details file was given (the file side is played only then).
    bool isConfigured() const { return !mDetails.isEmpty(); }
    QVariantMap details() const;
    bool setPaused(bool paused);
    bool writeQuota();
    // Every folder marked "0" is removed from the sync folder; links are removed, never followed,
    // and a path leaving the folder is refused. Returns the folders removed.
    QStringList applySelectiveSync() const;
    // Whether a file of the service ("/folder/name") is kept here: the nearest folder the
    // selective-sync file marks decides ("1" in, "0" out); unmarked files are kept.
    bool isSelected(const QString &path) const;
    bool isPaused() const;
    // Whether a folder on the way to `relative` below `root` is a link (it could lead out of the folder).
    static bool passesThroughLink(const QString &root, const QString &relative);

    // Leaves a request array for the monitor (owner-only, replaced atomically).
    static bool writeRequest(const QString &path, const QVariantList &request);

private:
    bool update(const QVariantMap &values);

    QVariant accountEntry(const QString &file) const;

    QString mDetails;
    QString mSelective;
    AccountFiles mAccount;
};
