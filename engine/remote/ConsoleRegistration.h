#pragma once

#include <QString>
#include <QVariantMap>

// This computer's record on the console: which account, profile and machine it is and whether
// the console may manage it. Written to the console store's "devices" table over the store web
// socket when the session starts and when the console switches it on or off.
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

    // The record's fields, all texts; "dk" is "1" for a disabled computer.
    static QVariantMap record(const Identity &identity, bool disabled);
    // Inserts the record (one built from the identity, enabled, when it is empty); false, with a
    // trace, when the store refused it or could not be reached. The machine-delete entry of the
    // account and profile goes in every case.
    static bool registerWithStore(const Identity &identity, const QString &server, const QString &port,
                                  const QString &serverTime, const QVariantMap &record = {});
    // The computer's name on the account: "MultipleMacFolderName" of the account's entry in the
    // multiple-computer state file, else the machine's name.
    static QString computerName(const QString &user, const QString &profile);
};
