#include "engine/driver/DriverMetadataCheck.h"
#include "common/platform/PeerNumber.h"

#include "common/account/ZPUtility.h"
#include "engine/driver/DriverDedupUploads.h"

#include "common/utility/DedupChecksumData.h"
#include "common/utility/ZPSYNCParser.h"

#include <QFile>
#include <QSet>

namespace {
constexpr qsizetype kRecordLineLength = 76;
}

DriverMetadataCheck::Files DriverMetadataCheck::filesFor(const QString &work, quint64 number)
{
    const QString name = QStringLiteral("mdtCheck");
    return {QStringLiteral("%1%2-%3.txt").arg(work, name).arg(number),
            QStringLiteral("%1%2_OutData-%3.txt").arg(work, name).arg(number),
            QStringLiteral("%1%2_ErrorData-%3.txt").arg(work, name).arg(number)};
}

QStringList DriverMetadataCheck::arguments(const Files &files, const QString &passwordFile,
                                           const QString &privateKeyFile, const QString &portArgument,
                                           const QString &destination)
{
    return {QStringLiteral("--encode"),
            QStringLiteral("--xml-output"),
            QStringLiteral("--mdt-check"),
            QStringLiteral("--files-from=%1").arg(files.input),
            QStringLiteral("--o=%1").arg(files.output),
            QStringLiteral("--e=%1").arg(files.error),
            QStringLiteral("--password-file=%1").arg(passwordFile),
            QStringLiteral("--pvt-key=%1").arg(privateKeyFile),
            portArgument,
            destination};
}

std::optional<QVariantList> DriverMetadataCheck::parseResponse(const QString &outputPath, DriverState &state,
                                                               const std::function<bool()> &cancelled,
                                                               const Synced &synced)
{
    QFile file(outputPath);
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    if (text.isEmpty())
        return std::nullopt;
    QVariantList uploads;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (cancelled && cancelled())
            break;
        const std::optional<AnswerLine> answer = readAnswerLine(line);
        if (!answer)
            continue;
        const QVariantMap &record = answer->record;
        if (answer->status == QLatin1String("SUCCESS")) {
            const QString size = record.value(QStringLiteral("FILE_SIZE")).toString();
            {
                std::lock_guard guard(state.lock());
                ++state.totaFileCount;
                ++state.fileInSyncCount;
                state.mTotalSyncSize += PeerNumber::toSize(size.toDouble());
            }
            if (synced)
                synced({{QStringLiteral("FILE_PATH"), record.value(QStringLiteral("FILE_PATH"))},
                        {QStringLiteral("FILE_SIZE"), size},
                        {QStringLiteral("transferMode"), QStringLiteral("[Sync File]")}});
        } else if (answer->status == QLatin1String("FAILURE")) {
            std::lock_guard guard(state.lock());
            state.fileExists = false;
            uploads << record;
        }
    }
    return uploads;
}

std::optional<DriverMetadataCheck::AnswerLine> DriverMetadataCheck::readAnswerLine(const QString &line)
{
    if (line.size() < kRecordLineLength)
        return std::nullopt;
    DedupChecksumData record;
    if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0)
        return std::nullopt;
    const QString path = DedupChecksumData::text(record.fname);
    if (path.isEmpty())
        return std::nullopt;
    return AnswerLine{DedupChecksumData::text(record.status),
                      {{QStringLiteral("FILE_PATH"), path},
                       {QStringLiteral("CHECKSUM_VALUE"), DedupChecksumData::text(record.checksum)},
                       // The engine answers seconds; file records carry the local time text.
                       {QStringLiteral("CHECKSUM_FILELMD"), ZPUtility::convertDateFormatToGMT(DedupChecksumData::text(record.mdt))},
                       {QStringLiteral("FILE_SIZE"), DedupChecksumData::text(record.fileSize).toULongLong()},
                       {QStringLiteral("CHECKSUM_FILESEEKID"), DedupChecksumData::text(record.fileSeekID)},
                       {QStringLiteral("CHECKSUM_FOLDERSEEKID"), DedupChecksumData::text(record.folderSeekID)},
                       {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), DedupChecksumData::text(record.fullPathSeekID)}}};
}

bool DriverMetadataCheck::isMDTTaskFinished(const DriverState &state)
{
    std::lock_guard guard(state.lock());
    return !(!state.mdtCreationInprogress && state.mEngineOneFinishedTask && !state.mEngineTwoFinishedTask);
}

std::optional<QVariantList> DriverMetadataCheck::performSyncCheckForNonDedupUser(const QVariantMap &records,
                                                                               DriverState &state, const Run &run)
{
    if (run.cancelled && run.cancelled())
        return std::nullopt;
    QString work;
    quint64 number = 0;
    {
        std::lock_guard guard(state.lock());
        work = state.checkSumVornTempPath;
        number = state.cluFileCount++;
        state.mdtCreationInprogress = true;
    }
    const Files files = filesFor(work, number);
    QStringList lines;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        QVariantMap record = it.value().toMap();
        if (!record.contains(QStringLiteral("FILE_PATH")))
            record.insert(QStringLiteral("FILE_PATH"), it.key());
        lines << DriverDedupUploads::engineLine(record);
    }
    QString runError;
    if (!run.writeInput(files.input, lines.join(QLatin1Char('\n'))))
        runError = QStringLiteral("the input %1 cannot be written").arg(files.input);
    else
        runError = run.runEngine(arguments(files, run.passwordFile, run.privateKeyFile, run.portArgument, run.destination));
    {
        std::lock_guard guard(state.lock());
        state.mdtCreationInprogress = false;
    }
    if (!runError.trimmed().isEmpty() && run.trace)
        run.trace(QStringLiteral("Metadata check %1 returned an error - (%2)").arg(number).arg(runError.trimmed()));
    QSet<QString> answered;
    const auto uploads = parseResponse(files.output, state, run.cancelled, [&](const QVariantMap &record) {
        answered.insert(record.value(QStringLiteral("FILE_PATH")).toString());
        if (run.synced)
            run.synced(record);
    });
    if (run.cancelled && run.cancelled())
        return std::nullopt;
    if (uploads)
        for (const QVariant &upload : *uploads)
            answered.insert(upload.toMap().value(QStringLiteral("FILE_PATH")).toString());
    std::lock_guard guard(state.lock());
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        const QString path = it.value().toMap().value(QStringLiteral("FILE_PATH"), it.key()).toString();
        if (answered.contains(path) || state.mFailedBackupFiles.contains(path))
            continue;
        state.mFailedBackupFiles.append(path);
        ++state.mFailureCount;
    }
    return uploads;
}
