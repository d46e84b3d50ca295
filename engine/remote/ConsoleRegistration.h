#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// This computer's record on the console: which account, profile and machine it is, which build
// runs and whether the console may manage it. Written to the console store's "userinformation"
// table over the store web socket when the session starts and when the console switches it on or
// off, then read back.
class ConsoleRegistration {
public:
    struct Identity {
        QString user;
        QString parent; // the parent account, empty when none
        QString profile;
        QString macId;
        QString machineName;
        QString computerName; // the computer's name on the account
    };

    ConsoleRegistration() = delete;

    // The default record: all texts, "dk" empty (the console decides), "AddField4" "0".
    static QVariantMap record(const Identity &identity);
    // The same with "dk" "1" for a disabled computer, "0" for an enabled one.
    static QVariantMap record(const Identity &identity, bool disabled);
    // What the store socket adds to a record without "appver": the build, the computer's address,
    // whether the account stores deduplicated, the application name; "AddField4" back to "0".
    static QVariantMap withStoreAdditions(const QVariantMap &record, const Identity &identity);
    // "" for this application's own name, else the full name without blanks and "forMac".
    static QString applicationName();

    // Inserts the record (the default one when it is empty); false, with a trace, when the store
    // refused it or could not be reached. The machine-delete entry of the account and profile
    // goes in every case, and the stored record is read back.
    static bool registerWithStore(const Identity &identity, const QString &server, const QString &port,
                                  const QString &serverTime, const QVariantMap &record = {});
    // The store's reply to the status request of the identity; nothing when none came.
    static std::optional<QVariantMap> getAccountStatusUsingWebSocketConnection(const Identity &identity,
                                                                               const QString &server,
                                                                               const QString &port,
                                                                               const QString &serverTime);
    // The status request: lower-cased account and holder names, profile, machine, "operation" "pkey".
    static QVariantMap statusRequest(const QString &user, const QString &parent, const QString &profile,
                                     const QString &macId);
    // The computer's name on the account: "MultipleMacFolderName" of the account's entry in the
    // multiple-computer state file, else the machine's name.
    static QString computerName(const QString &user, const QString &profile);
};
