#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// Lists one folder of the restore source for the restore tree. The application's form runs the
// storage operations (engine or web API); tests answer with fixed records.
class RestoreListing {
public:
    enum class Source { Online, LocalDevice };
    struct Request {
        QString folder;           // "" for the root
        Source source = Source::Online;
        bool signInListing = false; // asked by the sign-in: always through the engine
        bool dedup = false;
        QString deviceId;         // the dedup device shown
        bool snapshot = false;
        QString endDate;          // the snapshot's end, "MM-dd-yyyy HH:mm:ss"
        bool trash = false;       // the account's trash (the dedup trash view), through the engine
    };
    struct Result {
        bool ok = false;
        QString error;            // engine or service text when it failed
        QVariantList items;       // records of the listing (see VornListingController)
    };
    using Done = std::function<void(const Result &)>;

    virtual ~RestoreListing() = default;
    // `done` is called once, on the caller's thread.
    virtual void list(const Request &request, Done done) = 0;
    // Drops every answer still to come.
    virtual void cancelAll() = 0;
};
