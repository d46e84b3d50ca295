#pragma once

#include "common/account/AccountType.h"
#include "common/foundation/GeneralSettingsStore.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

// The settings store's translations between the console and the local setting files of one
// profile and account: the settings item both ways, the archive cleanup item both ways, the
// verify-backup-set setting both ways and the partial exclusions a parent account propagates.
// The profile's own files are read and written with that user's rights (0600); the engine's
// machine-wide continuous-protection and dedup files as they are. What must follow a change is
// handed to the installed `ConsoleSettingsFollowUp`; the windowed application is told through
// `RemoteEngineServices`.
class ConsoleLocalSettings {
public:
    struct Paths {
        GeneralSettingsStore::Paths general;
        QString bandwidth; // the profile's engine preference file
        QString home;      // the profile's home folder
    };

    ConsoleLocalSettings(QString profile, QString account, AccountType type, bool realDedup);
    // The account type and dedup kind from the engine's registry and the sign-in details.
    static ConsoleLocalSettings forSession(const QString &profile, const QString &account);
    static Paths pathsFor(const QString &profile, const QString &account);

    void setClock(std::function<QDateTime()> now) { mNow = std::move(now); }
    const Paths &paths() const { return mPaths; }

    // The settings item: XML text when `xml`, else a dictionary of texts.
    QVariant settingsItem(bool xml) const;
    void applySettings(const QVariantMap &item) const;
    // "1" or "0"; anything else keeps the stored choice.
    void updateOptimizeCpu(const QString &value) const;

    QVariant cleanupItem(bool xml) const;
    void applyCleanup(const QVariantMap &item) const;

    // "<days or hours>:<HH>:<mm>" of the stored setting, or "02:" and the current time.
    QString verifyText() const;
    // Three ":" fields; anything else is ignored. True when the file was written.
    bool applyVerifyText(const QString &text) const;

    // The propagated partial exclusions ("\n" pairs as line breaks); stored values of the default
    // names win.
    void applyPartialExclusions(const QString &text) const;
    QStringList defaultPartialExclusions() const;

private:
    GeneralSettingsStore store() const { return GeneralSettingsStore(mPaths.general, mAccount); }
    bool asUser(const std::function<bool()> &work) const;
    void tellApplication(const QVariantMap &data, const QString &profile) const;
    void afterExclusionChange(bool fromPropagation) const;
    bool isDedupAccount() const { return mType == AccountType::DedupDBFetch || mType == AccountType::Dedup; }

    QString mProfile, mAccount;
    AccountType mType;
    bool mRealDedup;
    Paths mPaths;
    std::function<QDateTime()> mNow = [] { return QDateTime::currentDateTime(); };
};
