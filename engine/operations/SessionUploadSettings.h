#pragma once

#include <QString>

// What an upload of session records into an account hands the transfer engine, as the account's
// files decide it. Every uploader of the engine's own session records (the cleanups' sessions,
// the system-information file) takes it from here, so a key or password form cannot differ
// between them.
struct SessionUploadSettings {
    QString password;            // the engine's form of the account's password
    bool storageService = false; // a storage-service account; else the rsync-type road
    QString privateKey;          // the engine's form of the account's key; empty: its stored key

    // From the profile's sign-in details of the account: a storage-service account is one whose
    // profile keeps the storage-service details of the sign-in's "QuarvelUsername"; it uploads with
    // the unscrambled "EPassword" (else the "Password" as kept), any other account with the
    // unscrambled "QuarvelPassword". The key is the unscrambled "encpvtkey", else the stored key of
    // the "Username" (storage-service sign-in) or of the "QuarvelUsername". Without sign-in details
    // of the account in the profile, its listing details decide: "Account Type" and the
    // unscrambled "Password", with the account's stored key.
    static SessionUploadSettings of(const QString &account, const QString &profile);
};
