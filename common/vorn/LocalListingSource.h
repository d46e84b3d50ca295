#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

// The listing database of a local device as the windowed application's operations read it: one
// query per object, run on a worker thread. The reader is installed from above (the application's
// start-up, a test); without one every query fails with a clear reason, so a listing never passes
// for an empty folder.
class LocalListingSource {
public:
    struct Answer {
        enum class Kind {
            Finished, // the database answered; `items` (absent when `hasItems` is false)
            Failed,   // `error` says why
            Mirror    // the database could not be opened; `items` come from the device's folder tree
        };
        Kind kind = Kind::Failed;
        QVariantList items;
        bool hasItems = false;
        QString error;
    };

    virtual ~LocalListingSource() = default;
    // The children of one folder: request keys "RootPath", "LDBFolderPath", "UserName".
    virtual Answer fetchChildrenForPath(const QVariantMap &request) = 0;
    // Properties or totals: request keys "pathForInfo", "isFolder"; the answer has "Status"
    // ("Success" or "Failure") with "fileSize", "FileCount" or "lastModifiedDate", or "ErrorMssg".
    virtual QVariantMap getProperties(const QVariantMap &request)
    {
        (void)request;
        return {{QStringLiteral("Status"), QStringLiteral("Failure")},
                {QStringLiteral("ErrorMssg"), QStringLiteral("LDB cannot be accessed")}};
    }

    // A search in one device's listing database: request keys "LDBFolderPath", "UserName",
    // "opType" (0 key search under "PathRootForSearch" with "SearchKey" and, from a context menu,
    // "isContextualMenuSearch" "YES"; 1 the items inside "RootPath", as of the folder version
    // "folderVersionInfo" when given; 2 the item "RootPath" itself; 3 the items named by "Paths";
    // 4 the items inside the folders named by "Paths"). Finished answers carry result records
    // ("FileName", and for a lookup "folderID", "encFilename", "mpcName").
    virtual Answer searchListing(const QVariantMap &request)
    {
        (void)request;
        Answer answer;
        answer.error = QStringLiteral("LDB cannot be accessed");
        return answer;
    }

    using Factory = std::function<std::unique_ptr<LocalListingSource>()>;
    static void installFactory(Factory factory);
    static std::unique_ptr<LocalListingSource> make();
};
