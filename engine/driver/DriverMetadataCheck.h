#pragma once

#include "engine/driver/DriverState.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// The metadata check of the driver's older database-fed loop: the page's files are handed to the
// engine's "--mdt-check"; files the account already holds unchanged count as in sync, the others
// come back as records to upload. Each check takes the next number of the job's link and check
// files.
class DriverMetadataCheck {
public:
    struct Files {
        QString input;
        QString output;
        QString error;
    };
    // "<work>mdtCheck-<n>.txt", "<work>mdtCheck_OutData-<n>.txt", "<work>mdtCheck_ErrorData-<n>.txt".
    static Files filesFor(const QString &workFolder, quint64 number);

    // The engine's arguments (without the executable).
    static QStringList arguments(const Files &files, const QString &passwordFile, const QString &privateKeyFile,
                                 const QString &portArgument, const QString &destination);

    using Synced = std::function<void(const QVariantMap &record)>;
    // Reads the check's answer: nothing for an empty one. "SUCCESS" files count in sync (and are
    // reported); "FAILURE" files are answered as full file records for the upload.
    static std::optional<QVariantList> parseResponse(const QString &outputPath, DriverState &state,
                                                     const std::function<bool()> &cancelled, const Synced &synced);

    // One metadata check of a page's file records (keyed by path): its input is written, the
    // engine run and its answer read. Nothing when cancelled or when the engine answered nothing
    // at all. A file the answer does not name is neither in sync nor to upload: it counts as
    // failed, so a run that went wrong never passes its files as done.
    struct Run {
        std::function<bool()> cancelled;
        std::function<bool(const QString &path, const QString &contents)> writeInput;
        // Runs the engine (arguments without the executable); answers the run's error text.
        std::function<QString(const QStringList &arguments)> runEngine;
        QString passwordFile;
        QString privateKeyFile;
        QString portArgument;
        QString destination;
        Synced synced;
        std::function<void(const QString &line)> trace;
    };
    static std::optional<QVariantList> performSyncCheckForNonDedupUser(const QVariantMap &records, DriverState &state,
                                                                        const Run &run);

    // One line of a checksum, link or metadata-check answer: its status and the full file record
    // {FILE_PATH, CHECKSUM_VALUE, CHECKSUM_FILELMD, FILE_SIZE and the three seek ids}. Nothing for a
    // short line, one the parser rejects or one without a file name.
    struct AnswerLine {
        QString status;
        QVariantMap record;
    };
    static std::optional<AnswerLine> readAnswerLine(const QString &line);

    // False in one state only: no check running, engine one done and engine two not.
    static bool isMDTTaskFinished(const DriverState &state);
};
