#pragma once

#include "engine/foundation/ProfileContext.h"

#include <QString>
#include <QVariantMap>

class QuarvelUserData;

// The account details of an operation as the windowed application left them at sign-in: the
// profile's sign-in details file, the computer's name on the account and the device information.
class QuarvelSignInDetails {
public:
    QuarvelSignInDetails() = delete;

    // The operation controllers read the passwords from "Password" (scrambled unless it is a
    // storage-service account); the logs of a skipped scheduled job from "QuarvelPassword".
    enum class Form { Operation, Schedule };

    // "LoginDetailsFilePath" of the profile and account; empty when it cannot be read.
    static QVariantMap read(const QString &user, const QString &profile);
    static QVariantMap read(const ProfileContext &context);
    static QVariantMap read(const QString &user, const ProfileFiles::KnownProfile &known);
    // Fills the record from the details; false, and nothing filled, when they cannot be read.
    static bool fill(QuarvelUserData &account, const QString &user, const QString &profile, Form form);
    // Fills the record for a backup or restore. The reason when the details cannot run one (missing
    // or no dictionary, no "Username", no account or password in them); empty when they can.
    static QString fillForOperation(QuarvelUserData &account, const ProfileContext &context);
    // "MultipleMacFolderName" of the account in the profile's multiple-computer state (over the
    // machine-wide one; only that without a profile), else the machine's name.
    static QString computerNameForUser(const QString &user, const QString &profile = {});
    static QString computerNameForUser(const QString &user, const ProfileContext &context);
    // "server_root" and "device_id" of the account's "DeviceInfoPath"; false when it is missing.
    static bool fillDevice(QuarvelUserData &account, const QString &user);
    // A dictionary of the account's entry in the per-profile settings ("ApplicationUserDefault").
    static QVariantMap userSettings(const QString &user, const QString &profile);
    static QVariantMap userSettings(const ProfileContext &context);
    // That settings file of the profile; empty without a home.
    static QString userSettingsPath(const QString &profile);

private:
    // `port` is the profile's port of the storage server; `known` the profile as a request found it.
    static void fillFrom(QuarvelUserData &account, const QVariantMap &details, const QString &port, Form form,
                         const ProfileFiles::KnownProfile &known = {});
};
