#pragma once

#include "app/restore/RestoreListing.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class VornListingController;

// The application's listing of the restore tree: the engine's listing for local devices,
// snapshots, sign-in listings and whenever the command-line switch is on; the storage service's
// web API otherwise; a sister-service account's folders through that service's listing script.
// Each folder gets its own operation object, kept until it answers.
class VornRestoreListing : public QObject, public RestoreListing {
public:
    explicit VornRestoreListing(QObject *parent = nullptr);
    ~VornRestoreListing() override;

    void list(const Request &request, Done done) override;
    void cancelAll() override;
    // Which listing script a sister-service account uses.
    void setIsW2Account(std::function<bool()> isW2) { mIsW2Account = std::move(isW2); }

    // What the web API gets for a dedup device: the id without four characters at each end.
    static QString restDeviceId(const QString &deviceId);
    static bool usesRest(const Request &request, bool commandLineSwitch);

private:
    struct Pending;
    struct SisterPending;
    void finish(Pending *pending, const Result &result);
    void listSisterFolder(const Request &request, Done done);
    void finishSister(SisterPending *pending, const Result &result);

    std::vector<std::unique_ptr<Pending>> mPending;
    std::vector<std::unique_ptr<SisterPending>> mSisterPending;
    std::function<bool()> mIsW2Account;
};
