#include "engine/legacy/LegacyChecksumCheck.h"

#include "engine/operations/QuarvelOperationProcessesFilesCreator.h"
#include "common/utility/DedupChecksumData.h"
#include "common/utility/ZPSYNCParser.h"
#include "common/utility/ZPUtilityBase.h"

namespace LegacyChecksumCheck {

QStringList arguments(const Account &account, const QString &input, const QString &output, const QString &error)
{
    QStringList a{QStringLiteral("--encode"),
                  account.portArgument,
                  QStringLiteral("--dedup-check"),
                  QStringLiteral("--files-from=") + input,
                  QStringLiteral("--o=") + output,
                  QStringLiteral("--e=") + error,
                  QStringLiteral("%1@%2::home/").arg(account.user.toLower(), account.serverIP),
                  account.passwordFileArgument,
                  account.privateKeyArgument};
    a.removeAll(QString());
    return a;
}

QString inputText(const QList<QVariantMap> &records)
{
    QStringList lines;
    for (const QVariantMap &r : records)
        lines << QuarvelOperationProcessesFilesCreator::dedupLine(
            r.value(QStringLiteral("FILE_PATH")).toString(), r.value(QStringLiteral("CHECKSUM_VALUE")).toString(),
            r.value(QStringLiteral("CHECKSUM_FILELMD")).toString(), r.value(QStringLiteral("FILE_SIZE")).toULongLong(),
            r.value(QStringLiteral("CHECKSUM_FILESEEKID")).toString(),
            r.value(QStringLiteral("CHECKSUM_FOLDERSEEKID")).toString(),
            r.value(QStringLiteral("CHECKSUM_FULLPATHSEEKID")).toString());
    return lines.join(QLatin1Char('\n'));
}

Response parseResponse(const QString &output)
{
    Response response;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.size() < 76)
            continue;
        DedupChecksumData record;
        if (ZPSYNCParser::ParseLineStr(line, &record, 0) != 0 || record.fname.value_or(QString()).isEmpty() ||
            record.checksum.value_or(QString()).isEmpty())
            continue;
        const QVariantMap file{
            {QStringLiteral("FILE_PATH"), *record.fname},
            {QStringLiteral("CHECKSUM_VALUE"), *record.checksum},
            {QStringLiteral("FILE_SIZE"), record.fileSize.value_or(QString()).toULongLong()},
            {QStringLiteral("CHECKSUM_FILELMD"), ZPUtilityBase::convertDateFormatToGMT(record.mdt.value_or(QString()))},
            {QStringLiteral("CHECKSUM_FILESEEKID"), record.fileSeekID.value_or(QString())},
            {QStringLiteral("CHECKSUM_FOLDERSEEKID"), record.folderSeekID.value_or(QString())},
            {QStringLiteral("CHECKSUM_FULLPATHSEEKID"), record.fullPathSeekID.value_or(QString())}};
        const QString status = record.status.value_or(QString());
        if (status == QLatin1String("FAILURE"))
            response.uploads << file;
        else if (status == QLatin1String("SUCCESS"))
            response.existing << file;
    }
    return response;
}

QList<QList<QVariantMap>> linkSlices(const QList<QVariantMap> &records)
{
    QList<QList<QVariantMap>> slices;
    for (qsizetype at = 0; at < records.size(); at += kLinkSlice)
        slices << records.mid(at, kLinkSlice);
    return slices;
}

QList<QVariantMap> PendingUploads::add(const QList<QVariantMap> &records)
{
    mPending += records;
    if (mPending.size() >= kHandOver)
        return std::exchange(mPending, {});
    return {};
}

} // namespace LegacyChecksumCheck
