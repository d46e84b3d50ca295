#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// Where a view hands the end of an account-changing run: the shell's session upload ({"opType"}),
// the run's record in the day's file and the engine's log report. Unset hooks do nothing, so a
// view works alone in tests and before the shell wires it.
struct SessionHandOff {
    using Uploader = std::function<void(const QVariantMap &summary)>;
    using Recorder = std::function<void(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                                        const QString &sessionLogFilePath, const QString &duration, bool dashes)>;
    using Reporter = std::function<void(const QVariantMap &details)>;

    void upload(const QString &operation) const;
    // The duration runs from `startTime` ("MM-dd-yyyy HH:mm:ss", the session-log time) to now.
    void record(const QString &operation, qint64 totalFileCount, qint64 syncFileCount,
                const QString &sessionLogFilePath, const QString &startTime, bool dashes = false) const;
    // {"operationType", "operationStatus"}.
    void report(const QString &operation, const QString &status) const;

    Uploader uploader;
    Recorder recorder;
    Reporter reporter;
};
