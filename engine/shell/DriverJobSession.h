#pragma once

#include "engine/driver/DriverJobServices.h"
#include "engine/legacy/LegacyJobSessionServices.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class DriverState;
class LegacyJobServices;
class QuarvelScheduleItem;
class ZazivurAvevezController;

// The end of a driver job as the engine's shell closes it: the same session services as the older
// per-job path (counts summary, session record and upload, report, logout line), fed with the
// driver job's own counts and names, never the controller's; the scheduled job's failure count,
// the shutdown check, the notices' details and the listing's refresh as that job's account.
class DriverJobSession : public std::enable_shared_from_this<DriverJobSession> {
public:
    struct Job {
        QString account;
        QString profile;
        // The scheduled item; none for a continuous backup.
        std::shared_ptr<QuarvelScheduleItem> item;
        // The set the listing refreshes after a backup.
        QStringList backupSet;
        QDateTime started = QDateTime::currentDateTime();
    };

    DriverJobSession(ZazivurAvevezController &controller, DriverState &state, Job job);

    // A new job: the session services' once-only steps may run again.
    void start();
    // The steps hold this session for as long as the job keeps them.
    DriverJobServices::Session steps();
    // What the session services are given of the job, from the driver's counts now.
    LegacyJobSessionServices::JobTotals totals() const;

private:
    std::shared_ptr<LegacyJobServices> services() const;
    // The services with the job's current totals, or null (traced) when the shell has none.
    std::shared_ptr<LegacyJobServices> servicesWithTotals(const char *step) const;
    bool continuous() const;

    ZazivurAvevezController &mController;
    DriverState &mState;
    const Job mJob;
};
