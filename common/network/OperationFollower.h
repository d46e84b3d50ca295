#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <optional>

// Which runs an application of a profile keeps to. The engine sends every run of the account to
// every application of the profile; each frame names its run ("operationId") and, for the run an
// application asked for, echoes the token of that request ("requestId"). An application keeps to
// the runs it started and the ones it was told to follow; while it has one of its own in a slot
// (backups, restores), the frames of any other run are not its own. Without a run of its own it
// follows what runs, as a run started elsewhere.
class OperationFollower {
public:
    enum class Verdict {
        Own,      // a frame of a run this application started
        Joined,   // the first frame of a run started elsewhere, now followed
        Followed, // a later frame of a run started elsewhere that this application follows
        NotOurs,  // a frame of another run while this application keeps to its own
    };

    // A new token to put as "requestId" in the details of a start request of the operation type.
    QString startRequest(int operationType = 0);
    // The engine said a run started elsewhere holds the slot ("operationError" with "operationId").
    void follow(const QString &operationId);
    // The run a refusal of a start names, when it names one: the caller follows it.
    static std::optional<QString> runNamedByRefusal(const QVariantMap &refusalData);
    // The engine kept a start of this application ("operationQueued"): it runs once the slot's
    // run ends, its frames echoing the token the answer names (this application's own, or that
    // of an earlier start that carries it). Until that run, or the end of the one in the slot,
    // this application follows no other run of the slot.
    void queued(const QVariantMap &queuedData);
    // While the engine keeps this application's start of the slot of the operation type: the
    // start's own token, which a stop names so that it withdraws that start and leaves the
    // slot's run alone.
    std::optional<QString> keptStart(int operationType) const;
    // The engine withdrew that kept start ("operationWithdrawn"): its run is not this
    // application's, nor is the run it waited behind.
    void withdrawn(const QVariantMap &withdrawnData);

    // What an "operationProgress" frame is to this application; a completion (progress type 6)
    // ends the run for it.
    Verdict take(const QVariantMap &frame);

private:
    struct Run {
        QString id;
        bool own = false;
    };
    static int slotOf(const QVariantMap &frame);

    QSet<QString> mRequests;
    // Per slot (0 backups, 1 restores) the run this application keeps to.
    std::optional<Run> mRuns[2];
    // Runs of others met while this application kept to its own: never followed later on.
    QSet<QString> mPassedOver;
    QSet<QString> mFollowRequests;
    // Per slot: a start of this application waits behind the slot's run.
    bool mQueued[2] = {false, false};
    // Per slot: the token of this application's last start, and while the engine keeps it, that
    // token, the one its run will echo and the run it waits behind.
    QString mLastStart[2];
    struct Kept {
        QString own;
        QString run;
        QString behind; // the run it waits behind
    };
    std::optional<Kept> mKept[2];
};
