#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

// The engine's listing of a local device's folder for remote management: read from the device's
// listing database only (no engine run), answered as text for the console: one "<item type name/>"
// line per item (CR LF ended) in the polling flow, else a JSON array of {"type", "name"}; "d" for
// folders, "f" for the rest. "ERROR" when the database gives no item list, "###" when it fails.
class RemoteLocalListing {
public:
    struct Request {
        QString userName;
        QString databaseFolder; // ends with "/"
        QString rootPath;       // as the console sends it ("root" for the top)
        bool polling = false;
    };

    RemoteLocalListing() = delete;

    static QString listingResponse(const Request &request);
    // "root" is the top; doubled slashes and one leading and one trailing "/" go.
    static QString normalizedRoot(const QString &root);
    // The listing folder of the account on the drive ("LDBLocalFolder"; a dedup account's device
    // below "LDBNEW"), ending with "/"; empty when a part is missing or the device is no plain name.
    static QString databaseFolder(const QString &drive, const QString &account, bool dedup, const QString &device);
    static QString answerFor(const std::optional<QVariantList> &items, bool polling);
};
