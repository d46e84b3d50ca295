#pragma once

#include "engine/listing/DatabaseInitializerController.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The re-index of the listing of a profile's local restore device, asked for by that profile's
// restore view: one run per profile at a time. The device is the one the profile's own
// "LocalRestoreDestinationDrivePath" names, never a path from the message; the transfer engine
// runs with the profile user's rights and the listing is only written into a folder that user may
// write. Each run reports its start and its end (finished or failed, with the reason) on the
// thread that started it.
class LocalReIndexRuns {
public:
    enum class Event { Started, Finished, Failed };
    // `details` holds "UserName", "Profile" and, at the end of a good run, "DBPath".
    using Report = std::function<void(Event event, const QVariantMap &details)>;

    struct Request {
        QString profile;
        QString account;
        QString deviceId; // a dedup account's device folder
    };

    struct Services {
        // The profile's local restore device for the account; empty when none is set.
        std::function<QString(const QString &profile, const QString &account)> drive;
        std::function<bool(const QString &account)> isDedup;
        // The transfer engine; empty takes the configured "ExecuterPathVorn".
        QString executor;
        // Whether the profile's user may write into the folder; none asks the system as that user.
        std::function<bool(const QString &profile, const QString &folder)> profileMayWrite;
        // The runner of the transfer engine for the profile; none runs it as the profile's user.
        std::function<DatabaseInitializerController::Runner(const QString &profile,
                                                            DatabaseInitializerController::Stopper *stopper)>
            runner;
    };

    explicit LocalReIndexRuns(Services services);
    ~LocalReIndexRuns();
    LocalReIndexRuns(const LocalReIndexRuns &) = delete;
    LocalReIndexRuns &operator=(const LocalReIndexRuns &) = delete;

    // Starts the run; a refused one reports Failed at once with the reason and answers false.
    bool start(const Request &request, Report report);
    // Stops the profile's run, which reports Failed; false when none runs.
    bool stop(const QString &profile);
    bool isRunning(const QString &profile) const { return mRuns.contains(profile); }
    // The listing database the profile's last good run of the account wrote; empty when none did.
    QString finishedListing(const QString &profile, const QString &account) const
    {
        return mFinished.value(profile + QLatin1Char('\n') + account);
    }

private:
    struct Run;
    void end(const QString &profile, const std::shared_ptr<Run> &run, Event event);

    Services mServices;
    QHash<QString, std::shared_ptr<Run>> mRuns;
    QHash<QString, QString> mFinished;
};
