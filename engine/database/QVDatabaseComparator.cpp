#include "engine/database/QVDatabaseComparator.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/StandardPath.h"
#include "common/platform/UserFileIdentity.h"
#include "engine/foundation/ProfileAccountFiles.h"

#include <sqlite3.h>

namespace {
const char *const kComparedColumns[] = {"NAME",       "FILE_LMD", "FILE_SIZE",
                                        "HASH_VALUE", "SEEK_ID",  "FULLPATHSEEK_ID"};

void comparisonTrace(const QString &line)
{
    ZPBackupProgressLogger::progressLogger()->logDedupTrace(line, false);
}
} // namespace

void QVDatabaseComparator::SetUserName(const QString &userName, const QString &profileName)
{
    mUserName = userName;
    mProfileName = profileName;
}

QVariantList QVDatabaseComparator::compareClientServerDataBaseWithPath(const QString &, const QString &)
{
    QVariantList rows;
    const QString folder =
        ProfileAccountFiles::path(QStringLiteral("LDB_NEW_Folder"), mProfileName, mUserName);
    // The account names files of the folder: it must stay one path component.
    if (folder.isEmpty() || mUserName.isEmpty() || mUserName.contains(QLatin1Char('/')) ||
        mUserName == QLatin1String("..") || mUserName == QLatin1String("."))
        return rows;
    const QString first = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("%@/%@.zp"), {folder, mUserName}));
    const QString second = StandardPath::standardize(
        ZPLoggerSupport::stringWithFormat(QStringLiteral("%@/%@copy.zp"), {folder, mUserName}));
    QString failure;
    const bool ran = UserFileIdentity::runForPath(first, mProfileName, [&] {
        // Read-only and without creating: a missing file fails its opening or its attachment (an
        // attached file takes the connection's flags) instead of being made empty.
        QBDatabase database(second);
        if (!database.openWithFlags(SQLITE_OPEN_READONLY)) {
            failure = QStringLiteral("%1 cannot be opened").arg(second);
            return false;
        }
        if (!database.executeUpdate(QStringLiteral("ATTACH DATABASE ? AS secondDb"), second) ||
            !database.executeUpdate(QStringLiteral("ATTACH DATABASE ? AS firstDb"), first)) {
            failure = database.lastErrorMessage();
            database.close();
            return false;
        }
        // clang-format off
        auto rs = database.executeQuery(QStringLiteral(
            "SELECT firstTable.NAME ,firstTable.FILE_LMD, firstTable.FILE_SIZE, "
            "firstTable.HASH_VALUE,firstTable.SEEK_ID,firstTable.FULLPATHSEEK_ID FROM firstDb.zpfile firstTable  "
            "INNER JOIN secondDb.zpfile secondTable ON firstTable.NAME = secondTable.NAME ;"));
        // clang-format on
        if (!rs)
            failure = database.lastErrorMessage();
        while (rs && rs->next()) {
            QVariantMap row;
            int column = 0;
            for (const char *key : kComparedColumns)
                row.insert(QLatin1String(key), rs->stringForColumnIndex(column++));
            rows.append(row);
        }
        rs.reset();
        database.close();
        return true;
    });
    if (!ran && failure.isEmpty())
        failure = QStringLiteral("the files cannot be read with the rights of the profile's user");
    if (!failure.isEmpty()) {
        comparisonTrace(QStringLiteral("Comparing the databases of %1 in profile %2 failed: %3")
                            .arg(mUserName, mProfileName, failure));
        rows.clear();
    }
    return rows;
}
