#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class QBDatabase;

// The read side of a destination's listing database ("<account>.zpenc"): children of a folder,
// key searches, restore details and totals. The engine's listing wrapper and the windowed
// application's listing source both ask it, so the queries live once. Each query opens the file
// read-only (never a link, never a new file) and closes it again; nothing when it cannot open.
class LocalListingReader {
public:
    explicit LocalListingReader(QString path);
    ~LocalListingReader();
    LocalListingReader(const LocalListingReader &) = delete;
    LocalListingReader &operator=(const LocalListingReader &) = delete;

    QString path() const { return mPath; }
    // Whether the file opens as a listing; a failed open leaves the reason in `error`.
    bool canOpen(QString *error = nullptr);

    // The relative form the reader takes: "a/b" for "/a/b/" or "a//b", "" for the top.
    static QString relativeForm(const QString &path);
    // Folder relative to the root ("" the root): folders one level down ("FileType" "D"), then
    // files with "FileModificationDate", "FileSize", "VersionInfo" ("FileType" "F").
    std::optional<QVariantList> childrenOf(const QString &relativeFolder);
    // "SearchKey" ("%" matches any text, as a user's "*") under "PathRootForSearch" (absolute): folders whose name holds the key ("FileType"
    // "D", "FileSize" "-"), then files ("FileType" "F") with their restore details.
    std::optional<QVariantList> searchKey(const QString &key, const QString &root);
    // Restore details of one file (relative path), of several files of one folder, of the files
    // inside several folders (relative), of a folder tree (absolute) and of a folder's files newer
    // than a version.
    std::optional<QVariantList> detailsOfFile(const QString &relativeFile);
    std::optional<QVariantList> detailsOfFiles(const QString &relativeFolder, const QStringList &names);
    std::optional<QVariantList> detailsInsideFolders(const QStringList &relativeFolders);
    std::optional<QVariantList> detailsInsideFolder(const QString &folder);
    std::optional<QVariantList> detailsNewerThan(const QString &root, qint64 version);
    // Every file and folder below the path (absolute, ending in "/").
    std::optional<QStringList> allInside(const QString &path);
    // Whether the file is recorded; nothing when the listing does not open.
    std::optional<bool> containsFile(const QString &path);
    // "pathForInfo", "isFolder" (false asks for the totals of a folder): "Status" "Success" with
    // "fileSize" and "FileCount" or "lastModifiedDate", else "Failure" ("ErrorMssg" "LDB cannot be
    // accessed" when the file does not open).
    QVariantMap properties(const QVariantMap &request);

    // The statement of the last query that failed after the file opened: its message and code.
    struct StatementError {
        QString message;
        int code = 0;
    };
    std::optional<StatementError> statementError() const { return mStatementError; }

private:
    bool open();
    void close();
    // Keeps the connection's error when the statement just run failed.
    void noteStatementError();

    QString mPath;
    QString mOpenError;
    std::optional<StatementError> mStatementError;
    std::unique_ptr<QBDatabase> mDatabase;
};
