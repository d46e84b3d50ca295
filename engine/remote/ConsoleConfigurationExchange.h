#pragma once

#include "common/network/URLError.h"

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class ConsoleCommandTarget;

// Configuration changes made on the web console for one session: a settings item lands in the
// account's entry of the profile's settings file (written with the profile's user's rights) and
// in the continuous-protection file; a changed backup set is fetched from the console server
// and replaces the profile's set file. The profile's windowed application is told to reload.
class ConsoleConfigurationExchange {
public:
    // The console server's form POST; SessionHttpCall unless a test sets another.
    using Fetch = std::function<std::optional<QJsonValue>(const QString &url, const QString &body, URLError *error)>;

    explicit ConsoleConfigurationExchange(ConsoleCommandTarget &session);

    void settingsParseData(const QVariant &content);
    void schedulerParseData(const QVariant &content);
    void backupsetParseData(const QString &setName);
    void archiveCleanup(const QVariantMap &request);
    // A complete set sent by the console ("defaultbackupset" or "localbackupset"): a list of path
    // records that replaces the profile's set. Anything but a list is ignored.
    void parseBackupSetData(const QVariant &content, const QString &channelType);

    void setFetch(Fetch fetch) { mFetch = std::move(fetch); }

    // Whether a console value of this key (of this backup set's schedule, when given) may change
    // the computer. Every key is taken today; a lock on a single setting would be refused here.
    static bool shouldAcceptDataForLockForOptype(const QString &key, const QString &backupSetPrefix = {});
    // The settings item without the keys the hook refuses ("channel" and "txt_mpc" always kept).
    static QVariantMap filterSettingDataForLocksToUpdate(const QVariantMap &settings);
    // The first schedule of a list (or the one given) without the keys the hook refuses for its
    // set ("channel" and "bksetname" always kept); empty when there is none.
    static QVariantMap filterSchedulerDataForLocksToUpdate(const QVariant &schedules);

private:
    void tellApplication(const QString &channelType) const;

    ConsoleCommandTarget &mSession;
    Fetch mFetch;
};
