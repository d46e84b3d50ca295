#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// The system-information file that every refresh of an account writes into the account's
// session-upload folder ("<root>/<account>/SessionUpload/<computer>/"): "<computer>.xml" with the
// quota, the last backup and the file counts, and "SystemInfoUpdate.txt" naming it, which the
// session-log uploader then puts into the account's "/backup_restore_logs_do_not_delete/<computer>".
class ListingSystemInfo {
public:
    struct Inputs {
        QString account;
        QString computerFolder;     // the multiple-computer folder, or this computer's server folder
        double listedKilobytes = 0; // the remote size from the online listing
    };
    struct Written {
        QString folder;
        QString xmlFile;
        QString listFile;
        QVariantMap uploadRecord; // "Seesion file", "Server Path", "Relative Path"
    };
    using Upload = std::function<void(const QString &account, const QVariantMap &record)>;

    // The computer folder of an account: the multiple-computer name of the profile's state when it
    // is on, else this computer's server folder name without a "_MAC" ending.
    static QString computerFolderFor(const QString &account, const QString &profile = {});
    // The account's listed size in KB from its online listing ("LDBFolder"), below the folder.
    static double remoteFolderSizeKB(const QString &account, const QString &storedFolder);

    // Writes both files; nothing at all when "BackupTime.txt" cannot be read.
    static std::optional<Written> write(const Inputs &inputs);
    // Writes and hands the record to the uploader (unless the magic-file marker is set).
    static std::optional<Written> SystemInfoUpdate(const QString &account, const Upload &upload,
                                                   const QString &profile = {});
    // The uploader of the engine: the shared session-log controller, given the account's details.
    static void uploadThroughSessionLog(const QString &account, const QVariantMap &record);
};
