#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class DriverState;

// Routes each finished output line of a Wi-Fi device backup's small-file pass: a line that names
// a file at 100 % becomes a file-detail record of the staged file ({staging}/{folder id}/{encoded
// name}); the maker's own device takes it over WebDAV, any other device through the zip batches,
// whose files are entered in the listing database as they are archived.
class DriverWifiLineRouter {
public:
    struct Hooks {
        // The staged file goes to the device over WebDAV.
        std::function<void(const QString &stagedPath, const QString &line)> webDav;
        // The file-detail record is entered in the listing database (engine one, not flushed).
        std::function<void(const QVariantMap &details)> listingRecord;
        // The staged file joins the current zip batch.
        std::function<void(const QString &stagedPath, const QString &line)> archive;
    };

    DriverWifiLineRouter(DriverState &state, Hooks hooks);

    // The file-detail record of a line, or an empty map when the line is dropped.
    QVariantMap details(const QString &line, QString *stagedPath = nullptr) const;
    void route(const QString &line);

private:
    DriverState &mState;
    Hooks mHooks;
};
