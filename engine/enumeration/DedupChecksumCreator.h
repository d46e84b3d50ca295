#pragma once

#include "engine/enumeration/DedupChecksumHandOver.h"
#include "common/utility/DedupChecksumData.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>

// Checksum creation of dedup accounts. Each batch the walk hands over is written to the next
// input file of the walk's checksum folder and run through the transfer engine's checksum mode
// ("--create-chk"), as the profile's user and on the walk's thread, so a batch's rows are in the
// backup-state database before the next batch is walked. Each result line becomes a row with its
// checksum, date, size and seek identifiers; type 2 accounts get "--no-checksum" and rows that
// count as considered at once. The walk's end completes the pass: the checksum state goes to 2,
// the checksum folder and the previous-state copy go. A stop of the enumeration ends a running
// engine at its next look (a fraction of a second) and leaves the state at 1; an engine run that
// fails leaves its files without rows, which is recorded as the walk's checksum failure so that
// no backup reports them as done.
//
// The same runs serve the checksum pass of accounts whose walks record no checksum (type 2): rows
// of the backup-state database without a checksum (changes merged in, items added to the set) are
// paged out by row id and run "--no-checksum" in runs of at most 4,000 paths, in the pass's own
// folder; their rows take the results. Type 1 accounts get their checksums from the walk only.
class DedupChecksumCreator : public DedupChecksumHandOver {
public:
    struct Timings {
        // How often a running engine looks whether the enumeration was stopped.
        std::chrono::milliseconds stopPoll{200};
        // How long the checksum pass waits for a running walk before it pages again.
        std::chrono::milliseconds walkPoll{1000};
    };
    DedupChecksumCreator() = default;

    void startCheckSumCalculationForDedupUser(ChecksumSubject &enumeration,
                                              const QStringList &paths) override;
    void handleFileNamesWithNewline(ChecksumSubject &enumeration, const QStringList &paths, bool fromCDP,
                                    bool isInserted) override;
    void calculateChecksumForRemainingFiles(ChecksumSubject &enumeration) override;
    void handleEnumerationCompletion(ChecksumSubject &enumeration) override;
    // The checksum pass over rows without a checksum, on the caller's thread: 1 while it runs, 2
    // when it ended (a failed run is recorded as the pass's failure), left at 1 when the
    // enumeration was stopped, and back as it was when the backup that asked for it was cancelled.
    void startCheckSumCalculation(ChecksumSubject &enumeration) override;
    // Continuous protection of type 1 accounts, in the enumeration's "CheckSumCDP" run folder:
    // created and changed files get a checksum run ("--create-chk") and their rows (new or
    // updated, marked for the continuous backup while protection is on); rows the rename merges
    // marked get new seek identifiers ("--no-checksum"). Folders, files gone since and rows that
    // already hold the same data (unless replayed from the journal) are left as they are.
    bool findCheckSumForDedupUserCDP(ChecksumSubject &enumeration, const QStringList &paths,
                                     bool fromJournal) override;
    bool reIterateRenamedFilesAndUpdateSeekID(ChecksumSubject &enumeration, bool fromJournal) override;

    // The checksum records of an engine output text. Lines whose tail after the last ":" does not
    // hold exactly six "$" fields are left out and named in `skipped`.
    static QVariantList recordsFromOutput(const QString &text, bool considered, QStringList *skipped);
    // The engine's arguments for one input file (without the executable).
    static QStringList checksumArguments(bool noChecksum, const QString &serverRoot, const QString &input,
                                         const QString &output, const QString &error);

    // The engine runs of a path list: all of it up to 4,000 paths; a longer list goes in runs of
    // 3,999 and the rest.
    static QList<QStringList> runsOf(const QStringList &paths);

    // ---- Modification-date check of the checksum pass ----
    // A second engine run ("--mdt-check") could ask the server which of a pass's files it already
    // holds with the same date, so only the others are marked for backup. The pass never chooses
    // it (`shouldCalculateMDTChecksum` stays false): every result goes to the plain reading above.
    // Its arguments and the reading of its answers are kept here.
    static constexpr bool shouldCalculateMDTChecksum = false;
    struct MDTRunArguments {
        QString port;
        QString deviceId;
        QString input; // the checksum run's output
        QString output;
        QString error;
        QString proxyArgument;
        QString userAtServer;
        QString passwordFile;
        QString privateKeyFile;
    };
    static QStringList mdtCheckArguments(const MDTRunArguments &run);
    // A result record is used only with every identifying value and a status.
    static bool isProperChecksumData(const DedupChecksumData &data);
    struct MDTResponse {
        bool usable = false;  // false: read the checksum output instead
        QVariantList records; // with BACKUP_STATUS 0 (held with the same date) or 1
        QStringList inSync;   // names the server holds: for the cleanup table
    };
    static MDTResponse parseMDTResponseForNondedupUser(const QString &text,
                                                       const std::function<bool()> &stopped = {});
    // The account problems an error text reports, each sent to the application once per
    // enumeration, and the failure count (4 marks a server database that cannot answer).
    struct MDTErrorState {
        qint64 retryCount = 0;
        bool isIncorrectEncryptionMessageSent = false;
        bool isInvalidDeviceIdMessageSent = false;
        bool isDeviceDeleted = false;
    };
    struct MDTErrorOutcome {
        QStringList messages; // message types for the application: "IncorrectEncryptionKey"...
        bool updateServerRoot = false;
        bool exceeded = false; // the failures are past retrying
    };
    static MDTErrorOutcome parseMDTErrorForNondedupUser(const QString &text, MDTErrorState &state);

    // Installs the creator as every enumeration's hand-over.
    static void install();

private:
    friend class DedupChecksumCreatorTestAccess;
    struct EngineRun {
        QString folder; // with a final "/"
        QStringList paths;
        quint64 number = 0;
        bool noChecksum = false;
        bool considered = false;
        QString executableKey = QStringLiteral("ExecuterPathDedupVorn");
        // The trace of a run that did not end (the walk's runs write "ENUMERATION_> " traces).
        QString engineErrorFormat = QStringLiteral("CheckSum Calculation Error From QVCommandExecutor = %1");

        std::function<bool()> halted;
    };
    // One engine run over a path list; its output text. False with an empty `why` when halted.
    bool runEngine(ChecksumSubject &enumeration, const EngineRun &request, QString *output, QString *why);
    // The result records of a run's output; lines left out and files without a result are traced.
    static QVariantList readRecords(const EngineRun &request, const QString &output);
    bool runBatch(ChecksumSubject &enumeration, const QStringList &paths, quint64 number);

    Timings mTimings;
};
