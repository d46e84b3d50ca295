#pragma once

#include "restore/RestoreListing.h"

#include <QObject>

#include <memory>
#include <vector>

class VornListingController;

// The application's listing of the restore tree: the engine's listing for local devices,
// snapshots, sign-in listings and whenever the command-line switch is on; the storage service's
// web API otherwise. Each folder gets its own operation object, kept until it answers.
class VornRestoreListing : public QObject, public RestoreListing {
public:
    explicit VornRestoreListing(QObject *parent = nullptr);
    ~VornRestoreListing() override;

    void list(const Request &request, Done done) override;
    void cancelAll() override;

    // What the web API gets for a dedup device: the id without four characters at each end.
    static QString restDeviceId(const QString &deviceId);
    static bool usesRest(const Request &request, bool commandLineSwitch);

private:
    struct Pending;
    void finish(Pending *pending, const Result &result);

    std::vector<std::unique_ptr<Pending>> mPending;
};
