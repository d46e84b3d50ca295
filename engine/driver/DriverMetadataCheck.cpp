#include "driver/DriverMetadataCheck.h"

#include "utility/DedupChecksumData.h"
#include "utility/ZPSYNCParser.h"

#include <QFile>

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
                state.mTotalSyncSize += quint64(size.toDouble());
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
                       {QStringLiteral("CHECKSUM_FILELMD"), DedupChecksumData::text(record.mdt)},
                       {QStringLiteral("FILE_SIZE"), DedupChecksumData::text(record.fileSize)},
                       {QStringLiteral("CHECKSUM_FILESEEKID"), DedupChecksumData::text(record.fileSeekID)},
                       {QStringLiteral("CHECKSUM_FOLDERSEEKID"), DedupChecksumData::text(record.folderSeekID)},
                       {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), DedupChecksumData::text(record.fullPathSeekID)}}};
}

bool DriverMetadataCheck::isMDTTaskFinished(const DriverState &state)
{
    std::lock_guard guard(state.lock());
    return !(!state.mdtCreationInprogress && state.mEngineOneFinishedTask && !state.mEngineTwoFinishedTask);
}
