// Per-file error lines of the error parser: a path that vanished, a name too long, a folder in the
// way, a write error, a skipped non-regular file, an update the server kept.
#include "engine/runner/QuarvelCoreOperationErrorParserController.h"

#include "engine/foundation/ProfileFiles.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelCoreOperationParserDelegate.h"
#include "engine/runner/QuarvelEngineRunnerServices.h"
#include "engine/runner/QuarvelEngineText.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "common/account/ZPUtility.h"

#include <QFileInfo>

using namespace QuarvelEngineText;

namespace {
const QLatin1String kInvalidEntry("invalid entry found in --files-from file");

bool isPerFileLine(const QString &line, bool dedupFlow)
{
    if (QuarvelCoreOperationErrorParserController::containsPerFilePhrase(line))
        return true;
    if (dedupFlow && contains(line, kInvalidEntry))
        return true;
    return contains(line, QLatin1String("write failed on")) &&
           contains(line, QLatin1String("file too large"));
}

struct LineFlags {
    bool W, E, L, D, S, N, K;
    explicit LineFlags(const QString &line)
        : W(contains(line, QLatin1String("write failed on")) &&
            contains(line, QLatin1String("file too large"))),
          E(line.startsWith(QLatin1String("error in file write"))),
          L(contains(line, QLatin1String("file name too long"))),
          D(contains(line, QLatin1String("Directory not empty")) ||
            contains(line, QLatin1String("delete_file: rmdir"))),
          S(contains(line, QLatin1String("A file name with the same directory name already exists"))),
          N(contains(line, QLatin1String("No such file or directory"))),
          K(contains(line, QLatin1String("skipping non-regular")))
    {
    }
    bool any() const { return W || E || L || D || S || N || K; }
};

// The line cut into its path part and its reason part.
QStringList splitErrorLine(const QString &line, bool e)
{
    QStringList parts = line.split(QStringLiteral(", :"));
    if (parts.size() != 1)
        return parts;
    static const QString kZephane = QStringLiteral(" (in zephane), Reason:");
    if (line.contains(kZephane))
        return line.split(kZephane);
    if (e)
        return line.split(QStringLiteral("for"));
    QString marked = line;
    const qsizetype lastComma = marked.lastIndexOf(QStringLiteral(", "));
    if (lastComma >= 0)
        marked.replace(lastComma, 2, QStringLiteral(" BreakString "));
    return marked.split(QStringLiteral(" BreakString "));
}

} // namespace

bool QuarvelCoreOperationErrorParserController::parseKnownErrorString(const QString &text,
                                                                      bool isFromBackupEngine)
{
    const bool dedupFlow = isFromBackupEngine && accountType() == AccountType::DedupDBFetch;
    return parseKnownLines(text, true, [this, dedupFlow](const QString &line) {
        return dedupFlow ? parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(line)
                         : parseFailureSkipErrorsAndUpdateErrorLogs(line);
    });
}

bool QuarvelCoreOperationErrorParserController::updateRetainedRecord(
    const QString &line, QuarvelOperationErrorDataModel *record) const
{
    if (!contains(line, QLatin1String("failed verification -- update")))
        return false;
    const QString separator =
        accountType() == AccountType::Plain ? QStringLiteral("WARNING: ") : QStringLiteral("ERROR: ");
    const qsizetype at = line.lastIndexOf(separator);
    QString name = at < 0 ? line : line.mid(at + separator.size());
    name.remove(QStringLiteral(" failed verification -- update retained."));
    const QString root = mDelegate ? mDelegate->serverRoot() : QString();
    // An empty server root would strip every slash of the path.
    if (!root.isEmpty())
        name.remove(QLatin1Char('/') + root);
    name.remove(QLatin1Char('\n'));
    const QStringList triple = getArrayOfChecksumWithFileName(name);
    if (triple.size() == 3)
        name = triple.first();
    record->setErrorFileName(name);
    record->setErrorDescription(QStringLiteral("Error Info: [%1] %2 %3")
                                    .arg(logTime(), name, QStringLiteral("Reason: update retained")));
    record->setFailureType(QuarvelOperationErrorDataModel::Failure);
    record->setErrorCode(1012);
    return true;
}

bool QuarvelCoreOperationErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line)
{
    QuarvelOperationErrorDataModel record;
    bool result = false;
    if (isPerFileLine(line, false)) {
        const QStringList entries = errorDictionary(line);
        record = perFileRecord(line, entries, updateErrorFileData(entries));
        if (record.errorCode() != 0)
            record.setFailureType(QuarvelOperationErrorDataModel::Skip);
        result = true;
    } else if (updateRetainedRecord(line, &record)) {
        result = true;
    } else {
        record.errorDescriptionForKnownErrors(line);
    }
    if (!record.errorDescription().isNull())
        handOver(record);
    return result;
}

bool QuarvelCoreOperationErrorParserController::parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(
    const QString &line)
{
    QuarvelOperationErrorDataModel record;
    bool result = false;
    if (isPerFileLine(line, true)) {
        const QStringList entries = errorDictionaryDedupFlow(line);
        record = perFileRecord(line, entries, updateErrorFileData(entries));
        if (entries.size() == 4) {
            record.setErrorFileName(entries.at(1));
            record.setErrorCompleteSeekID(entries.at(2));
            record.setErrorChecksum(entries.at(3));
            if (record.errorChecksum().size() == 2 || record.errorCompleteSeekID().size() == 2)
                trace(QStringLiteral("CHECKSUM-ERROR: Parsed error file path : %1").arg(line));
        } else {
            trace(QStringLiteral(
                      "PARSER-ERROR: parsed failed for filePath: %1 ---- Inside parseFailureSkipErrors")
                      .arg(line));
        }
        const bool missing = record.errorCode() != 0;
        if (missing && !(mDelegate && mDelegate->notifySpecialFailureState()))
            record.setFailureType(QuarvelOperationErrorDataModel::Skip);
        // A missing file inside a selected folder is a skip; a selected item that is itself missing
        // stays a failure when the operation asks for special failure notices.
        if (missing && insideSelectedFolder(line))
            record.setFailureType(QuarvelOperationErrorDataModel::Skip);
        result = true;
    } else if (updateRetainedRecord(line, &record)) {
        result = true;
    } else {
        record.errorDescriptionForKnownErrors(line);
    }
    if (!record.errorDescription().isNull())
        handOver(record);
    return result;
}

bool QuarvelCoreOperationErrorParserController::insideSelectedFolder(const QString &line) const
{
    if (!mDelegate)
        return false;
    const QString name = pathvalueForError(line).section(QStringLiteral("$$$"), 0, 0);
    if (name.isEmpty())
        return false;
    const qint32 type = mDelegate->engineOperationType();
    const qint32 detailed = mDelegate->engineOperationDetailedType();
    QString key;
    if (type == QuarvelOperationDataModel::OnlineBackup && detailed == 0)
        key = QStringLiteral("BackupsetPath");
    else if (type == QuarvelOperationDataModel::LocalBackup)
        key = QStringLiteral("LocalBackupsetPath");
    else if (type == QuarvelOperationDataModel::OnlineBackup && detailed == 1)
        key = QStringLiteral("NetworkBackupsetPath");
    else
        return false;
    // The operation's own profile: the files of whoever sits at the console may be another
    // account's.
    const QString profile = mDelegate->profileName();
    const QVariantMap signIn = ProfileFiles::readDictionary(
        QuarvelEngineRunnerServices::profilePath(QStringLiteral("LastUserLoginDetailsFilePath"), profile, {}),
        profile);
    const QString account = signIn.value(QStringLiteral("Username")).toString();
    const QVariantList selected =
        ProfileFiles::readPropertyList(QuarvelEngineRunnerServices::profilePath(key, profile, {account}),
                                       profile)
            .toList();
    for (const QVariant &entry : selected) {
        const QString path = entry.toString();
        if (!path.isEmpty() && name.contains(path) && name != path)
            return true;
    }
    return false;
}

QStringList QuarvelCoreOperationErrorParserController::errorDictionary(const QString &line) const
{
    const LineFlags f(line);
    if (!line.startsWith(QLatin1String("IOERROR")) && !line.startsWith(QLatin1String("SFERROR")) && !f.any())
        return {};
    const QStringList parts = splitErrorLine(line, f.E);
    QStringList entries;
    if (!(f.L || f.D || f.N || f.S) && parts.size() >= 2) {
        QString path = pathvalueForError(f.E ? parts.at(1) : parts.at(0));
        const QStringList triple = getArrayOfChecksumWithFileName(path);
        if (triple.size() == 3)
            path = triple.first();
        const QString reason = withReasonPrefix(f.E ? parts.at(0) : parts.at(1));
        if (!path.isNull())
            entries << reason << path;
    }
    const QString vornName = ZPUtility::getVornOutFileName(line);
    const QStringList nameTriple = getArrayOfChecksumWithFileName(vornName);
    QString name = nameTriple.size() == 3 ? nameTriple.first() : removeUnwantedChars(vornName);
    auto failureTrace = [&line] { trace(QStringLiteral("File parsing failure for: %1 ").arg(line)); };
    if (f.L) {
        QString longName = name;
        if (longName.isEmpty()) {
            longName = ZPUtility::getVornOutSpecialFileName(line);
            trace(QStringLiteral("File parsing failure for: %1  so trying special parsing").arg(line));
        }
        entries << QStringLiteral("Reason: file name too long") << longName;
    }
    if (f.W) {
        if (name.isEmpty())
            failureTrace();
        entries << QStringLiteral("Reason: Write failed. File too large") << name;
    }
    if (f.D) {
        if (name.isEmpty())
            failureTrace();
        entries << QStringLiteral("Reason: A directory name with the same file name already exists") << name;
    }
    if (f.S)
        entries << QStringLiteral("Reason: A file name with the same directory name already exists") << name;
    if (f.N) {
        if (name.isEmpty())
            failureTrace();
        entries << QStringLiteral("Reason: File / Folder does not exist") << name;
    }
    if (f.K)
        entries << QStringLiteral("Reason: skipping non-regular file") << name;
    return entries;
}

QStringList QuarvelCoreOperationErrorParserController::errorDictionaryDedupFlow(const QString &line) const
{
    if (contains(line, kInvalidEntry)) {
        const QString p = pathvalueForError(line);
        const QStringList fields = p.section(QLatin1Char(':'), -1).split(QLatin1Char('$'));
        return {QStringLiteral("Reason:Invalid entry found"), p.section(QLatin1Char(':'), 0, 0),
                fields.last(), fields.first()};
    }
    const LineFlags f(line);
    if (!line.startsWith(QLatin1String("IOERROR")) && !line.startsWith(QLatin1String("SFERROR")) && !f.any())
        return {};
    const QStringList parts = splitErrorLine(line, f.E);
    QStringList entries;
    if (!(f.L || f.D || f.N || f.S) && parts.size() >= 2) {
        const QString path = pathvalueForError(f.E ? parts.at(1) : parts.at(0));
        const QString reason = withReasonPrefix(f.E ? parts.at(0) : parts.at(1));
        const QStringList pieces = path.split(QStringLiteral("$$$"));
        if (pieces.size() == 3)
            entries << reason << pieces;
        else if (!path.isNull())
            entries << reason << path;
    }
    const QString vornName = ZPUtility::getVornOutFileName(line);
    auto append = [&entries](const QString &reason, const QString &found) {
        const QStringList triple = getArrayOfChecksumWithFileName(found);
        if (triple.size() == 3)
            entries << reason << triple;
        else
            entries << reason << removeUnwantedChars(found);
    };
    auto failureTrace = [&line] { trace(QStringLiteral("File parsing failure for: %1 ").arg(line)); };
    if (f.W) {
        const QStringList triple = getArrayOfChecksumWithFileName(vornName);
        const QString name = triple.size() == 3 ? triple.first() : removeUnwantedChars(vornName);
        if (name.isEmpty())
            failureTrace();
        entries << QStringLiteral("Reason: Write failed. File too large") << name;
    }
    if (f.L) {
        QString found = vornName;
        if (found.isEmpty()) {
            found = ZPUtility::getVornOutSpecialFileName(line);
            trace(QStringLiteral("File parsing failure for: %1  so trying special parsing").arg(line));
        }
        append(QStringLiteral("Reason: file name too long"), found);
    }
    if (f.D) {
        if (vornName.isEmpty())
            failureTrace();
        append(QStringLiteral("Reason: A directory name with the same file name already exists"), vornName);
    }
    if (f.S)
        append(QStringLiteral("Reason: A file name with the same directory name already exists"), vornName);
    if (f.N) {
        if (vornName.isEmpty())
            failureTrace();
        else
            append(QStringLiteral("Reason: File / Folder does not exist"), vornName);
    }
    if (f.K)
        append(QStringLiteral("Reason: skipping non-regular file"), vornName);
    return entries;
}

QString QuarvelCoreOperationErrorParserController::updateErrorFileData(const QStringList &entries)
{
    QString reason;
    QString path;
    if (entries.size() == 4) {
        reason = entries.at(0);
        path = entries.at(1);
    } else if (entries.size() == 2) {
        reason = entries.first();
        path = entries.last();
    } else {
        return {};
    }
    if (contains(reason, QLatin1String("error in file write"))) {
        const QFileInfo file(path);
        return QStringLiteral(
                   "[Error] [%1] File: %2, %3  File size: %4 Description: The destination drive format is "
                   "of FAT32, so it can backup files only up to 4 GB in size.")
            .arg(logTime(), path, reason,
                 ZPUtility::formatedFileSizeAsString(file.exists() ? quint64(file.size()) : 0));
    }
    return QStringLiteral("Error Info: [%1] %2 %3").arg(logTime(), path, reason);
}

QStringList QuarvelCoreOperationErrorParserController::getArrayOfChecksumWithFileName(const QString &text)
{
    return removeUnwantedChars(text).split(QStringLiteral("$$$"));
}

QString QuarvelCoreOperationErrorParserController::removeUnwantedChars(const QString &text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return cleaned;
}
