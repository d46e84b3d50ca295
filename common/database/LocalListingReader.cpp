#include "common/database/LocalListingReader.h"

#include "common/database/LocalListingTables.h"
#include "common/database/QBDatabase.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/platform/SafeFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Whether a folder's own name holds the key, "%" in the key matching any text (case-sensitive, as
// the database's LIKE).
bool ownNameHolds(const QString &name, const QString &key)
{
    QStringList parts = key.split(QLatin1Char('%'));
    for (QString &part : parts)
        part = QRegularExpression::escape(part);
    return QRegularExpression(parts.join(QStringLiteral(".*"))).match(name).hasMatch();
}

} // namespace

LocalListingReader::LocalListingReader(QString path) : mPath(std::move(path)) {}

LocalListingReader::~LocalListingReader()
{
    close();
}

bool LocalListingReader::open()
{
    close();
    mStatementError.reset();
    if (mPath.isEmpty() || SafeFile::isSymbolicLink(mPath) || !QFileInfo(mPath).isFile()) {
        mOpenError = QStringLiteral("unable to open database");
        return false;
    }
    mDatabase = std::make_unique<QBDatabase>(mPath);
    if (!LocalListingTables::openReadOnly(*mDatabase)) {
        mOpenError = mDatabase->lastErrorMessage().isEmpty() ? QStringLiteral("unable to open database")
                                                             : mDatabase->lastErrorMessage();
        mDatabase.reset();
        return false;
    }
    LocalListingTables::configure(*mDatabase);
    return true;
}

void LocalListingReader::noteStatementError()
{
    if (mDatabase && mDatabase->hadError() && !mStatementError)
        mStatementError = StatementError{mDatabase->lastErrorMessage(), mDatabase->lastErrorCode()};
}

void LocalListingReader::close()
{
    if (mDatabase)
        mDatabase->close();
    mDatabase.reset();
}

bool LocalListingReader::canOpen(QString *error)
{
    const bool opened = open() && LocalListingTables::hasTables(*mDatabase);
    if (!opened && error)
        *error = mDatabase ? QStringLiteral("not a listing database") : mOpenError;
    close();
    return opened;
}

QString LocalListingReader::relativeForm(const QString &path)
{
    QString clean = path;
    while (clean.contains(QLatin1String("//")))
        clean.replace(QLatin1String("//"), QLatin1String("/"));
    while (clean.startsWith(QLatin1Char('/')))
        clean.remove(0, 1);
    while (clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

std::optional<QVariantList> LocalListingReader::childrenOf(const QString &relativeFolder)
{
    if (!open())
        return std::nullopt;
    QVariantList children;
    const QString folder = relativeFolder.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + relativeFolder;
    const QString stored = LocalListingTables::folderName(folder);
    const QString below = LocalListingTables::escapeLike(stored.chopped(1)) + QLatin1Char('%');
    // Child folders: one level below, not two.
    auto folders = mDatabase->executeQuery(
        QStringLiteral(
            "SELECT NAME FROM zpFolder WHERE NAME LIKE ? ESCAPE '\\' AND NAME NOT LIKE ? ESCAPE '\\' "
            "AND NAME <> ? AND FILE_LMD <> ?"),
        below + QStringLiteral("/'"), below + QStringLiteral("/%/'"), stored,
        LocalListingTables::kIgnoredDate);
    while (folders && folders->next())
        children.append(QVariantMap{
            {QStringLiteral("FileName"), LocalListingTables::unquoted(folders->stringForColumnIndex(0))},
            {QStringLiteral("FileType"), QStringLiteral("D")}});
    if (folders)
        folders->close();
    auto files = mDatabase->executeQuery(
        QStringLiteral("SELECT NAME, FILE_LMD, FILE_SIZE, FILE_OR_FOLDER FROM zpFile where DIRID= (select "
                       "zpfolder.dirid from zpfolder where NAME = ?) AND FILE_LMD <> ?"),
        stored, LocalListingTables::kIgnoredDate);
    while (files && files->next())
        children.append(QVariantMap{
            {QStringLiteral("FileName"), LocalListingTables::unquoted(files->stringForColumnIndex(0))},
            {QStringLiteral("FileModificationDate"), files->stringForColumnIndex(1)},
            {QStringLiteral("FileSize"), files->stringForColumnIndex(2)},
            {QStringLiteral("FileType"), QStringLiteral("F")},
            {QStringLiteral("VersionInfo"), files->stringForColumnIndex(3)}});
    if (files)
        files->close();
    if (mDatabase->lastErrorCode() != 0)
        ZPBackupProgressLogger::progressLogger()->logDaemonTrace(
            QStringLiteral("DB Error : fetchChildrenForPathEND error is %1 output %2 ErrorCode is %3")
                .arg(mDatabase->lastErrorMessage(),
                     QString::fromUtf8(
                         QJsonDocument(QJsonArray::fromVariantList(children)).toJson(QJsonDocument::Compact)))
                .arg(mDatabase->lastErrorCode()),
            false);
    close();
    return children;
}

std::optional<QVariantList> LocalListingReader::searchKey(const QString &key, const QString &root)
{
    if (!open())
        return std::nullopt;
    // Folders whose own name holds the key come first, as folder records, then the files.
    QVariantList rows;
    const QString base = root == QLatin1String("/") ? QString() : root;
    auto folders = mDatabase->executeQuery(
        QStringLiteral("SELECT NAME FROM zpFolder WHERE NAME LIKE ? ESCAPE '\\' AND FILE_LMD <> ? ORDER BY DIRID"),
        LocalListingTables::escapeLike(QStringLiteral("'%1/").arg(base)) + QStringLiteral("%") +
            LocalListingTables::keyPattern(key, true) + QStringLiteral("%"),
        LocalListingTables::kIgnoredDate);
    if (!folders)
        noteStatementError();
    while (folders && folders->next()) {
        const QString name = LocalListingTables::unquoted(folders->stringForColumnIndex(0));
        if (ownNameHolds(name.chopped(1).section(QLatin1Char('/'), -1), key) && name != base + QLatin1Char('/'))
            rows.append(QVariantMap{{QStringLiteral("FileName"), name},
                                    {QStringLiteral("FileSize"), QStringLiteral("-")},
                                    {QStringLiteral("FileType"), QStringLiteral("D")}});
    }
    if (folders)
        folders->close();
    for (QVariant row : LocalListingTables::searchKeyInside(*mDatabase, key, root, true)) {
        QVariantMap map = row.toMap();
        map.insert(QStringLiteral("FileType"), QStringLiteral("F"));
        rows.append(map);
    }
    noteStatementError();
    close();
    return rows;
}

std::optional<QVariantList> LocalListingReader::detailsOfFile(const QString &relativeFile)
{
    const qsizetype slash = relativeFile.lastIndexOf(QLatin1Char('/'));
    auto rows = detailsOfFiles(slash < 0 ? QString() : relativeFile.left(slash), {relativeFile.mid(slash + 1)});
    if (rows)
        *rows = rows->mid(0, 1);
    return rows;
}

std::optional<QVariantList> LocalListingReader::detailsOfFiles(const QString &relativeFolder,
                                                               const QStringList &names)
{
    if (!open())
        return std::nullopt;
    const QVariantList rows = LocalListingTables::detailsOfFiles(*mDatabase, relativeFolder, names);
    noteStatementError();
    close();
    return rows;
}

std::optional<QVariantList> LocalListingReader::detailsInsideFolders(const QStringList &relativeFolders)
{
    if (!open())
        return std::nullopt;
    QVariantList rows;
    QStringList seen;
    for (const QString &folder : relativeFolders) {
        if (seen.contains(folder))
            continue;
        seen.append(folder);
        auto rs = mDatabase->executeQuery(
            QStringLiteral(
                "SELECT zpfile.NAME FROM zpfile where DIRID in (SELECT DIRID from zpfolder where NAME = "
                "?) AND zpfile.FILE_LMD <> ?"),
            LocalListingTables::folderName(QLatin1Char('/') + folder), LocalListingTables::kIgnoredDate);
        if (!rs)
            noteStatementError();
        QStringList names;
        while (rs && rs->next())
            names.append(LocalListingTables::unquoted(rs->stringForColumnIndex(0)));
        if (rs)
            rs->close();
        rows += LocalListingTables::detailsOfFiles(*mDatabase, folder, names);
        noteStatementError();
    }
    close();
    return rows;
}

std::optional<QVariantList> LocalListingReader::detailsInsideFolder(const QString &folder)
{
    if (!open())
        return std::nullopt;
    const QVariantList rows = LocalListingTables::detailsInsideFolder(*mDatabase, folder);
    noteStatementError();
    close();
    return rows;
}

std::optional<QVariantList> LocalListingReader::detailsNewerThan(const QString &root, qint64 version)
{
    if (!open())
        return std::nullopt;
    const QVariantList rows = LocalListingTables::detailsNewerThan(*mDatabase, root, version);
    noteStatementError();
    close();
    return rows;
}

std::optional<QStringList> LocalListingReader::allInside(const QString &path)
{
    if (!open())
        return std::nullopt;
    QStringList all;
    const QString below = LocalListingTables::escapeLike(QLatin1Char('\'') + path) + QLatin1Char('%');
    auto files = mDatabase->executeQuery(
        QStringLiteral(
            "select zpfolder.name,zpfile.name from zpfile inner join zpfolder on "
            "zpfile.dirid=zpfolder.dirid where zpfolder.name LIKE ? ESCAPE '\\' AND zpfile.FILE_LMD <> ?"),
        below, LocalListingTables::kIgnoredDate);
    while (files && files->next())
        all.append(LocalListingTables::unquoted(files->stringForColumnIndex(0)) +
                   LocalListingTables::unquoted(files->stringForColumnIndex(1)));
    if (files)
        files->close();
    auto folders = mDatabase->executeQuery(
        QStringLiteral("select name from zpfolder where name LIKE ? ESCAPE '\\' and FILE_LMD <> ?"), below,
        LocalListingTables::kIgnoredDate);
    while (folders && folders->next())
        all.append(LocalListingTables::unquoted(folders->stringForColumnIndex(0)));
    if (folders)
        folders->close();
    close();
    return all;
}

std::optional<bool> LocalListingReader::containsFile(const QString &path)
{
    if (!open())
        return std::nullopt;
    auto rs = mDatabase->executeQuery(
        QStringLiteral("select FILEID from zpfile where name = ? and dirid=(select dirid from zpfolder where "
                       "name = ?) and FILE_LMD <> ?"),
        LocalListingTables::fileName(QFileInfo(path).fileName()),
        LocalListingTables::folderName(LocalListingTables::parentOf(path)), LocalListingTables::kIgnoredDate);
    const bool found = rs && rs->next();
    if (rs)
        rs->close();
    close();
    return found;
}

QVariantMap LocalListingReader::properties(const QVariantMap &request)
{
    QVariantMap answer;
    if (!open()) {
        answer.insert(QStringLiteral("ErrorMssg"), QStringLiteral("LDB cannot be accessed"));
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failure"));
        return answer;
    }
    const QString path = request.value(QStringLiteral("pathForInfo")).toString();
    if (!request.value(QStringLiteral("isFolder")).toBool()) {
        // Note the sense of the flag: false asks for the totals of a folder.
        auto rs = mDatabase->executeQuery(
            QStringLiteral("SELECT TOTAL(zpfile.FILE_SIZE), count(*) FROM zpfile inner join zpfolder on "
                           "zpfile.dirid=zpfolder.dirid where zpfolder.name LIKE ? ESCAPE '\\' AND "
                           "zpfile.FILE_LMD <> ?"),
            LocalListingTables::escapeLike(
                QStringLiteral("'%1/").arg(path == QLatin1String("/") ? QString() : path)) +
                QLatin1Char('%'),
            LocalListingTables::kIgnoredDate);
        if (rs && rs->next()) {
            answer.insert(QStringLiteral("fileSize"), QString::number(rs->doubleForColumnIndex(0), 'f', 1));
            answer.insert(QStringLiteral("FileCount"), rs->stringForColumnIndex(1));
            answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        }
        if (rs) {
            rs->close();
        } else { // opened, but not a listing that can be read (damaged, or another key)
            noteStatementError();
            answer.insert(QStringLiteral("ErrorMssg"), QStringLiteral("LDB cannot be accessed"));
        }
    } else {
        auto rs =
            mDatabase->executeQuery(QStringLiteral("SELECT FILE_SIZE,FILE_LMD from zpfile where NAME = ?"),
                                    LocalListingTables::fileName(QFileInfo(path).fileName()));
        if (!rs)
            noteStatementError();
        while (rs && rs->next()) {
            answer.insert(QStringLiteral("fileSize"), rs->stringForColumnIndex(0));
            answer.insert(QStringLiteral("lastModifiedDate"), rs->stringForColumnIndex(1));
            answer.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        }
        if (rs)
            rs->close();
    }
    if (answer.value(QStringLiteral("Status")) != QLatin1String("Success"))
        answer.insert(QStringLiteral("Status"), QStringLiteral("Failure"));
    close();
    return answer;
}
