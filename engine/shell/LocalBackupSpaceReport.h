#pragma once

#include "engine/listing/ListingFolderSizeController.h"

#include <QDateTime>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// How much space an account's local backup takes on its destination drive, for the account
// server: measured from the drive's listing, kept in the profile's used-space file and, once after
// each local backup (its marker file), posted to the account server. A daily check measures for
// the console's profile once ten days have passed since the reference date, which the engine's
// start and each failed post set.
class LocalBackupSpaceReport : public VornFolderSizeControllerDelegateProtocol,
                               public std::enable_shared_from_this<LocalBackupSpaceReport> {
public:
    struct Settings {
        std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
        // Whether the engine's own record says the profile signed in with the account; the
        // profile's files name the account, but only the record makes it the profile's.
        std::function<bool(const QString &profile, const QString &account)> owns;
        // The profile the daily check measures for.
        std::function<QString()> consoleProfile;
    };
    static constexpr qint64 kReportIntervalSeconds = 864000;
    static inline const QString kDateFormat = QStringLiteral("MM/dd/yyyy HH:mm:ss");

    explicit LocalBackupSpaceReport(Settings settings);
    ~LocalBackupSpaceReport() override;

    // The daily timer's work.
    void uploadLocalBackupQuota();
    // One measurement for the profile's signed-in account; a given account other than that one
    // measures nothing.
    void uploadLocalBackupQuotaForUser(const QString &user, const QString &profile);
    // Writes the time into the reference-date file.
    void writeReferenceDate(const QDateTime &time) const;

    void FolderSizeCalculationDidFinishSuccessfully(ListingFolderSizeController &controller,
                                                    const QVariantMap &output) override;
    void FolderSizeCalculationDidFailWithError(const QString &error, ListingFolderSizeController &controller) override;

private:
    friend class LocalBackupSpaceReportTestAccess;
    void finished();
    void report(const QString &profile, double size);

    Settings mSettings;
    std::mutex mMutex;
    std::condition_variable mIdle;
    int mRunning = 0;
};
