#include "common/utility/RsyncSearchLines.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/MainBundle.h"
#include "common/utility/SearchData.h"
#include "common/utility/ZPSYNCParser.h"

namespace RsyncSearchLines {

std::optional<QVariantMap> rsyncRecord(const QString &line, const QString &key)
{
    // The same four columns are list 9 of the windowed application and list 8 of the others.
    const int columns = MainBundle::application() == MainBundle::Application::Windowed ? 9 : 8;
    SearchData record(SearchData::Flavour::RestoreSearch);
    if (line.isEmpty() || ZPSYNCParser::ParseLineStr(line, &record, columns) != 0)
        return std::nullopt;
    const QString path = record.FilePath();
    if (path.isEmpty() || path == QLatin1String(".") || path.endsWith(QLatin1Char('/')) ||
        record.resType() == QLatin1String("D") || path.contains(QLatin1String("backup_restore_logs_do_not_delete")) ||
        path.contains(QLatin1String("filelist_final.ldb")) || !matchesKey(path, key) ||
        record.Permissions().startsWith(QLatin1Char('d')))
        return std::nullopt;
    return QVariantMap{{QStringLiteral("FileName"), path},
                       {QStringLiteral("FileSize"), record.FileSize().trimmed()},
                       {QStringLiteral("FileModificationDate"), record.ModifiedTime()}};
}

bool matchesKey(const QString &path, const QString &key)
{
    // An empty key keeps every path; a key without wildcards matches anywhere in it.
    return key.isEmpty() || isStringMatchesExpression(path, key);
}

} // namespace RsyncSearchLines
