#pragma once

#include <QString>

// Conversions between local paths and the forms the listings store. The online listing keeps the
// service's older Windows-style form: backslashes for separators, a leading double backslash,
// doubled apostrophes, optionally this computer's folder in front, and for accounts with the Vorn
// marker a backslash inside a name written "!%". The updaters have forms of their own. (Putting a
// sub-account folder in front is the sister product's form; this product never adds one.)
class ListingPaths {
public:
    ListingPaths() = delete;

    struct StoredForm {
        QString computerFolder{}; // put in front as a folder when not empty
        bool vornMarker = false;  // "\" inside names becomes "!%"
        bool autosync = false;    // keeps a third leading backslash
    };
    // The online listing's stored form: "/Users/ann/it's.txt" gives "\\Users\ann\it''s.txt".
    static QString storedForm(const QString &path, const StoredForm &options);
    // The local path of a stored form (a computer folder stays in front).
    static QString macPath(const QString &stored, bool vornMarker);

    // The online updater's row path: the computer folder in front when the path lacks it, "!%"
    // for backslashes of storage-service accounts, then separators and apostrophes converted and one
    // backslash in front. Without a path, the computer folder's own form.
    static QString onlineUpdaterPath(const QString &path, const QString &computerFolder, bool storageService);
    // The local updater's listing path on a destination: below the computer folder ("/<folder>/...")
    // for plain accounts, "/<identifier><path>" for dedup accounts.
    static QString localUpdaterPath(const QString &path, const QString &computerFolder, bool dedup);

    // "/" and the computer folder in front when multiple computers are on; else unchanged.
    static QString addingComputerFolder(const QString &path, bool enabled, const QString &name);
    // Drops the root and the computer folder when multiple computers are on; "/" stays "/".
    static QString removingComputerFolder(const QString &path, bool enabled);

private:
    static QString appendComponent(const QString &folder, const QString &path);
};
