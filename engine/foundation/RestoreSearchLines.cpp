#include "engine/foundation/RestoreSearchLines.h"

#include "common/utility/VornFileListHandler.h"
#include "common/utility/ZPSYNCParser.h"

#include <utility>

namespace RestoreSearchLines {

std::optional<QVariantMap> storageRecord(const QString &line, bool snapshot)
{
    VornFileListHandler record;
    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 1) != 0)
        return std::nullopt;
    const QString name = record.fileName();
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')))
        return std::nullopt;
    QVariantMap file;
    file.insert(QStringLiteral("FileName"),
                snapshot ? QStringLiteral("%1_ZPVER00%2").arg(name, record.fileVersion()) : name);
    const std::pair<const char *, QString> rest[] = {{"VersionInfo", record.fileVersion()},
                                                     {"FileSize", record.fileSize()},
                                                     {"FileModificationDate", record.modificationTime()},
                                                     {"ThumbnailStatus", record.thumbnail()},
                                                     {"InTrash", record.inTrash()},
                                                     {"RefId", record.refId()}};
    for (const auto &[key, value] : rest) {
        if (value.isNull())
            break;
        file.insert(QLatin1String(key), value);
    }
    return file;
}

std::optional<QVariantMap> storageFolderRecord(const QString &line)
{
    VornFileListHandler record;
    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, 1) != 0)
        return std::nullopt;
    const QString name = record.fileName();
    if (name.size() < 2 || !name.endsWith(QLatin1Char('/')))
        return std::nullopt;
    QVariantMap folder{{QStringLiteral("FileName"), name}, {QStringLiteral("FileSize"), QStringLiteral("0")}};
    if (!record.modificationTime().isNull())
        folder.insert(QStringLiteral("FileModificationDate"), record.modificationTime());
    if (!record.refId().isNull())
        folder.insert(QStringLiteral("RefId"), record.refId());
    return folder;
}

namespace {
const QLatin1String kDevicePhrases[] = {
    QLatin1String("invalid device id"),
    QLatin1String("failed to get the device information"),
    QLatin1String("encryption verification failed"),
    QLatin1String("device is deleted/removed."),
};

// Whether text.toLower() contains the phrase, given in lower-case ASCII. Only A-Z lower to the
// phrases' letters: of the other characters that lower to ASCII, the Kelvin sign's "k" is in no
// phrase and the dotted capital I lowers to "i" and a combining dot, which no phrase holds.
bool containsLowered(QStringView text, QLatin1String phrase)
{
    const qsizetype length = phrase.size();
    const char first = phrase.at(0).toLatin1();
    for (qsizetype at = 0; at + length <= text.size(); ++at) {
        qsizetype i = 0;
        for (; i < length; ++i) {
            char16_t c = text.at(at + i).unicode();
            if (c >= u'A' && c <= u'Z')
                c += u'a' - u'A';
            if (c != char16_t(i == 0 ? first : phrase.at(i).toLatin1()))
                break;
        }
        if (i == length)
            return true;
    }
    return false;
}
} // namespace

bool holdsDeviceFailurePhrase(const QString &lowered)
{
    for (const QLatin1String phrase : kDevicePhrases)
        if (lowered.contains(phrase))
            return true;
    return false;
}

bool holdsHardFailurePhrase(QStringView text)
{
    if (containsLowered(text, QLatin1String("qvorn error:")))
        return true;
    for (const QLatin1String phrase : kDevicePhrases)
        if (containsLowered(text, phrase))
            return true;
    return false;
}

} // namespace RestoreSearchLines
