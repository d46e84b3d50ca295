#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class DriverState;

// The answers of the driver's checksum checks and link runs. A checksum check tells which
// checksums the account already holds: their files are in sync (and are linked later), the others
// are uploaded. A link run tells, per file, whether its link was made: a file whose checksum the
// server held counts in sync, a file linked to a copy uploaded in this run counts as backed up,
// and a file whose link failed is uploaded, in batches of 1,000.
class DriverLinkResponses {
public:
    static constexpr qsizetype kUploadBatch = 1000;
    struct Hooks {
        std::function<bool()> cancelled;
        // The file is recorded as not uploaded (and, with a link made, logged as backed up).
        std::function<void(const QVariantMap &record, bool linkCreated)> nonUploadedFile;
        std::function<void(const QVariantMap &record)> syncedProgress;
        // Records whose checksum the server holds: their link work starts.
        std::function<void(const QVariantList &records)> startExistingChecksumLinks;
        // The database reset and end of a cancelled flow.
        std::function<void()> stopForCancel;
        std::function<void(const QVariantList &records)> writeForUpload;
        std::function<void(const QString &line)> dedupTrace;
    };

    DriverLinkResponses(DriverState &state, Hooks hooks);

    // The checksum check's answer at `outputPath`: the records to upload, or nothing for an empty
    // answer or a cancelled job.
    std::optional<QVariantList> checksumResponse(const QString &outputPath);
    // A link run's answer at `outputPath`.
    void linkResponse(const QString &outputPath, const QString &userName);

    // A file the run did not upload is recorded as backed up; with a link made it is also logged
    // as "<mode> Backed up file: <path> File Size: <size>" (session logs and operation messages).
    static void nonUploadedFile(const QVariantMap &record, bool linkCreated,
                                const std::function<void(const QString &path)> &addBackedUpFile,
                                const std::function<void(const QString &line)> &logLine);

private:
    DriverState &mState;
    Hooks mHooks;
};
