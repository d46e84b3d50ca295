#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The operation folder of one job of the older per-job path and its two control files, which the
// transfer engine polls while it runs: the cancel file "intCancel" ("0" after set-up, "1" while
// the job runs, "3" once cancelled) and, for backups, the throttle file "ZPThrottle" (the
// throttle percentage, "-1" while the job is paused).
//
// The folder "<support>/Operation/<Backup|Restore>" is root's and writable by nobody else (the
// support folder is a run folder of the profile's user); control files and lists in it are the
// user's 0600 files. The engine's own temporary files go to its "Temp" folder, the user's 0700.
class LegacyControlFiles {
public:
    struct Settings {
        QString supportFolder;
        bool restore = false;
        QString profile;
        QString account;
        // The clock of pause lengths; the system clock unless a test sets one.
        std::function<QDateTime()> now;
    };
    struct Throttle {
        QString value;
        QString key;
        bool operator==(const Throttle &) const = default;
    };

    explicit LegacyControlFiles(Settings settings);

    QString operationFolder() const;
    // The engine's temporary folder, with a final "/".
    QString tempPath() const;
    // Stems of the numbered batch lists ("File", "File_Wifi").
    QString listStem(bool wifi) const;
    // The list file an engine runs ("SourceA", "SourceB") and its error file before it starts.
    QString sourceFile(int engine) const;
    QString errorFile(int engine) const;
    QString cancelFile() const;
    QString throttleFile() const;

    // Empties and lays out the operation folder; the cancel file reads "0" after it. False, with
    // a daemon trace line, when the folder cannot be made safely.
    bool createTempFilePaths();
    void removeTempFilePaths();

    void setCancel(bool cancelled);
    // The job runs ("1") or was cancelled ("3"); a missing cancel file is made first.
    void startRSyncOperation();
    void stopRSyncOperation();

    // The value and key in force for the account ("100" and "BandwidthThrottleKey" by default).
    Throttle currentThrottle() const;
    // Writes the throttle file with the value in force and returns what to report.
    Throttle initBandwidthThrottle();
    // On each tick of a backup: the new value and key when either changed (file rewritten); none
    // while paused or when nothing changed.
    std::optional<Throttle> setBandwidthThrottle();
    // The throttle file's content; null when it is missing.
    QString bandWidthThrottleValue() const;

    // Pause: the throttle file holds "-1" until the resume writes back the value it held.
    void pause();
    void resume();
    bool isPaused() const { return mPaused; }
    // Seconds spent paused so far, the running pause not included.
    double totalPausedSeconds() const { return mTotalPausedSeconds; }

private:
    void writeControl(const QString &path, const QString &text);
    QDateTime now() const;

    Settings mSettings;
    Throttle mPrevious;
    bool mPaused = false;
    QDateTime mPauseStarted;
    double mTotalPausedSeconds = 0;
};
