#pragma once

#include "common/platform/Result.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/types.h>

// The ids a child takes before it runs its program: a profile's user account with its
// supplementary groups, looked up in the account database.
struct ChildUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    // The account named `name`; a failure with the reason when the machine does not know it.
    static Result<ChildUser> forName(const QString &name);
};

struct ChildSpawnOptions {
    // Element 0 is the executable's path.
    QStringList arguments;
    // The child's environment; nothing means the engine's own. Our time zone (TZ, TZDIR) goes
    // along unless it names its own: children write the times the user reads.
    std::optional<QMap<QString, QString>> environment;
    // Entered after the ids are taken, so the user never gets a folder the user could not enter.
    QString workingDirectory;
    // Descriptors for the standard streams; -1 gives /dev/null.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    // The ids the child takes; nothing keeps the engine's.
    std::optional<ChildUser> user;
    // The child is killed when the thread that started it ends, the engine's death included, so
    // no transfer goes on without the engine. Only for a thread that waits for its child.
    bool endsWithParent = false;
};

// Starts child processes of the engine. The child shares the engine's memory until its program runs
// (the calling thread waits meanwhile: no copy of a large engine for each child) and, before that, takes
// default signal handling and an empty signal mask, its standard streams, the given user's
// supplementary groups (an engine run by that user keeps its own), group and user id (all three ids of each, so nothing of root remains and
// its capabilities go with the user id), no ambient capabilities and no way to gain privileges
// through a set-id program, its working folder and the given environment. Any other
// descriptor of the engine is closed. A step that fails in the child is reported as the failure of
// the start, with its reason, and no program runs.
class ChildProcessSpawner {
public:
    ChildProcessSpawner() = delete;

    static Result<pid_t> spawn(const ChildSpawnOptions &options);
    // Runs `work` in a forked child that has taken the user's ids as above, and answers its return
    // value (0-255) once it has ended. The child of a threaded process may only make system calls:
    // `work` and its context must be ready before the call and allocate nothing.
    static Result<int> runAs(const ChildUser &user, int (*work)(void *context), void *context);
};
