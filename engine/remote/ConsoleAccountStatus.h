#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// This computer's standing on the console and what the engine raises about it: the account-status
// record of the web-socket flow (read from the store's "userinformation" table), the status items
// of the polling flow, the enable/disable message to the profile's monitor, the console alerts on
// the computer's configuration and the push of a backup set's sizes.
class ConsoleAccountStatus {
public:
    ConsoleAccountStatus() = delete;

    // The record the store holds for (account, profile, machine) under the parent's (or the
    // account's) name; empty when there is none. The monitor learns "disable" = "block" = its "dk".
    static QVariantMap checkUsingStore(const QString &serverTime, const QString &account, const QString &profile,
                                       const QString &macId, const QString &server, const QString &parent);
    // Whether such a record says remote management is disabled for this computer ("dk").
    static bool isDisabledIn(const QVariantMap &record);
    // Polling flow: whether remote management is enabled ("noop" counts as enabled); the monitor
    // learns the item's "disable" and "block".
    static bool checkPolling(const QString &serverTime, const QString &account, const QString &profile,
                             const QString &macId, const QString &server);
    // After a drain that asks for it: the monitor learns "disable" and "block" as set only when
    // the item says "1" (unlike the start check, a missing "block" does not block).
    static void checkAfterDrain(const QString &serverTime, const QString &account, const QString &profile,
                                const QString &macId, const QString &server);
    // One field of the polling status item: "hidden" ("hiddenFlag"), "disable" or "block".
    static bool statusField(const QString &field, const QString &serverTime, const QString &account,
                            const QString &profile, const QString &macId, const QString &server);

    // The status item's attributes in a polling reply; nothing when the reply carries no status
    // data (then `noop` says whether it was "noop").
    static std::optional<QVariantMap> pollingStatusItem(const QJsonValue &reply, bool *noop = nullptr);
    // The first "item" element's attributes of the XML text; nothing without one.
    static std::optional<QVariantMap> firstItem(const QString &xml);

    // {"type": "RemoteManage", "data": {"profile", "ChannelType": "StartStop", "disable", "block"}}
    // kept for the profile's later monitors and sent to its monitor now.
    static QVariantMap sendMonitorMessage(const QString &account, const QString &profile, bool disable, bool block);

    // "logOperationStatus" of type "LastActivity", with {"AlertString": error} when one is given.
    static void sendLastActivityStatus(const QString &error, const QString &account, const QString &profile);
    // The configuration alerts of the profile (notifications off, missed backups not started, no
    // schedule), posted as "RegisterAlerts" unless the profile's alert file exists. The list posted.
    static QVariantList sendAlertStatusOnOverInstallation(const QString &account, const QString &profile);

    // A backup set's sizes are known: the profile's session of the account queues and sends them
    // to the store (web-socket flow) and tells the console's pages.
    static void updateBackupSetSizeDetails(bool online, const QString &account, const QString &profile,
                                           bool shouldUpdateDB);
};
