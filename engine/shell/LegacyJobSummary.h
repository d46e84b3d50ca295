#pragma once

#include <QtGlobal>

#include <memory>

class SchedulePower;
class ZazivurAvevezController;

// End-of-job steps of the older per-job path: the counts as the summary states them, the
// account's logout line, and the power-off after a scheduled job when the account asked for it.
class LegacyJobSummary {
public:
    struct Counts {
        qint32 total = 0;
        qint32 success = 0;
        qint32 verificationFailed = 0;
        qint32 failure = 0;
    };

    // The power-off goes to logind (LogindSchedulePower on the system bus unless one is given).
    explicit LegacyJobSummary(ZazivurAvevezController &controller, std::shared_ptr<SchedulePower> power = nullptr);

    // Negative counts read as 0, and the transferred files never exceed the files considered;
    // files that failed verification are not counted as transferred.
    static Counts tidiedCounts(Counts counts);
    // The failures as the summary states them: what was neither transferred nor already there,
    // for a recorded failure count within the files considered (and an account not under
    // maintenance); otherwise the recorded count.
    static qint32 statedFailures(const Counts &counts, qint64 filesInSync, bool underMaintenance);

    // "<account> has logged out" to the daemon session log, once per job.
    void logoutStr();
    // After a scheduled job: powers the machine off when the account's "PowerAfterScheduledJob "
    // (with its trailing blank) is true and no continuous backup runs; otherwise clears the
    // shutting-down flag.
    void checkForSystemShutdown();
    // A restore or backup of the older path runs.
    bool isJobsInProgress() const;

private:
    ZazivurAvevezController &mController;
    std::shared_ptr<SchedulePower> mPower;
};
