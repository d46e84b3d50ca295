#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DedupFileEnumeration;
template <typename Factory> class QuarvelFactoryHook;

// A profile's file enumeration as the parts below the enumeration see it: the user registry holds
// enumerations under a type those parts cannot use, so they reach one through this view. The
// enumeration installs how views are found and made at start-up; without that install there is no
// enumeration to find and none is made.
class ProfileEnumeration {
public:
    // What a new enumeration is told before its first start.
    struct Setup {
        QString userName;
        QString profileName;
        QString backupType;
        QString port;
        QString encodedPassword;
        QString encodedPrivateKey;
        QString userAtServer;
    };
    struct Hooks {
        // The enumeration the user registry holds for the profile, user and backup type.
        std::function<std::shared_ptr<ProfileEnumeration>(const QString &profile, const QString &user,
                                                          const QString &backupType)>
            find;
        // A new enumeration, already held by the user registry.
        std::function<std::shared_ptr<ProfileEnumeration>(const Setup &setup)> create;
    };

    virtual ~ProfileEnumeration() = default;

    static void setHooks(Hooks hooks);
    // Null when none is held or nothing is installed.
    static std::shared_ptr<ProfileEnumeration> find(const QString &profile, const QString &user,
                                                    const QString &backupType);
    static std::shared_ptr<ProfileEnumeration> create(const Setup &setup);

    // The enumeration itself, for owners that only hand it on.
    virtual std::shared_ptr<DedupFileEnumeration> object() const = 0;

    virtual bool isEnumerationProgress() const = 0;
    virtual int checksumCreationStatus() const = 0;
    // A stop was asked for: a checksum pass it ended stays unfinished.
    virtual bool isStopped() const = 0;
    // Why the last checksum pass left files without a checksum; empty when it did not.
    virtual QString checksumFailure() const = 0;
    virtual bool isMergeCDPIntoMainTableIsInProgress() const = 0;
    virtual bool isCDPEnumerationRunning() const = 0;
    virtual qint64 fileCountUpdationForDedup() const = 0;
    virtual qint64 mTotalBytes() const = 0;
    virtual bool didExclude() const = 0;
    // The symbolic links the last walk left out: named up to a bound, counted in all.
    virtual QStringList skippedLinks() const { return {}; }
    virtual qint64 skippedLinkCount() const { return 0; }
    // A volume of the backup set went away during the walk.
    virtual bool hasEjectedVolumes() const = 0;

    // The checksum pass over rows without a checksum, asked for by a backup that found such rows
    // (only rows still to be backed up when calForCDP). True when a pass runs to wait for.
    virtual bool cdpCheckSumCalculation(bool calForCDP) = 0;
    virtual bool isChecksumPassRunning() const = 0;
    // Rows the running pass has handled; it grows while the pass moves on.
    virtual qint64 checksumPassProgress() const = 0;
    // The backup that waits for the pass was cancelled: the pass ends and leaves its rows; returns
    // once it has ended.
    virtual void cancelChecksumPass() = 0;

    // Blocks until the walk and its completion are done.
    virtual void startEnumeration() = 0;
    virtual void stopEnumeration() = 0;
    virtual void performCDPOperationOnBackupOrEnumerationCompletion() = 0;

private:
    friend class ProfileEnumerationTestAccess;
    static QuarvelFactoryHook<Hooks> &installed();
};
