#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// The older path's dedup sync check: before a dedup account's online backup sends anything, the
// engine's index search tells what the server holds; its answer marks the backup-state database.
// The arguments and the reading of the answer are the current path's
// (`QuarvelDBFetchAccountDedupFlows`); this adds the older job's own rules: a failed search is
// tried again after 60 s twice, then every file is considered again; a critical account error in
// the search's error text fails the job once with its code; the re-creation time the server
// reports is kept in "LastCreateTime.txt", and a new one (or an index of -1) resets every file.
class LegacyDedupSyncCheck {
public:
    // What one index-search run left.
    struct Run {
        QString standardError;             // the child's own error text
        std::optional<QString> errorFile;  // the "--e=" file's text; none when missing
        QString output;                    // the "--o=" file's text
    };
    // The backup-state database and the job, as the check changes them.
    struct Hooks {
        // Runs the engine with these arguments (no executable) and waits for it.
        std::function<Run(const QStringList &arguments, const QString &outputFile, const QString &errorFile)> runEngine;
        std::function<bool()> resetAllFiles;
        std::function<void(const QString &index)> storeIndex;
        std::function<void(const QStringList &files)> markFiles;
        std::function<void(const QStringList &folders)> markFolders;
        // A critical account error: the job fails with the code and the description.
        std::function<void(int code, const QString &description)> failJob;
        std::function<bool()> stopped; // cancelled, stopped or failed
        std::function<void(std::chrono::seconds)> wait;
        std::function<void(const QString &line)> trace;
    };
    struct Settings {
        QString workFolder; // "<support>/Operation/IntCheckSumLink/"
        QString lastCreateTimeFile;
        QString fileIndex = QStringLiteral("0");
        QString deviceId;
        QString passwordFileArgument; // "--password-file=..." (an owner-only file)
        QString privateKeyArgument;   // "--pvt-key=...", or empty
        QString portArgument;
        QString destination; // "<user>@<server>::home/"
        QString proxyArgument;
    };

    LegacyDedupSyncCheck(Settings settings, Hooks hooks);

    // True when the backup may go on; false when the job failed with a critical account error (or
    // was stopped).
    bool perform();

    // The code of a critical account error in an error text; none for any other text.
    static std::optional<int> criticalErrorCode(const QString &text);

    int attempts() const { return mAttempts; }

private:
    bool handleCritical(const QString &text);
    void apply(const QString &output);

    Settings mSettings;
    Hooks mHooks;
    int mAttempts = 0;
    int mRetries = 0;
    bool mCriticalReported = false;
};
