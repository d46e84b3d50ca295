#pragma once

#include "engine/driver/DriverLinkResponses.h"
#include "engine/driver/DriverLinkRunErrors.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class DriverState;

// The engine runs of a checksum check or a link run: the input is written for the profile's user;
// a run answers its own error text (empty: clean) and leaves its answer and error file at the
// paths it was given.
struct DriverLinkEngine {
    std::function<bool(const QString &path, const QString &contents)> writeInput;
    std::function<QString(const QStringList &arguments)> runEngine;
    // The engine arguments of the account: "--port=%@", "--password-file=%@", "--pvt-key=%@",
    // "%@@%@::home/".
    std::function<QString()> portArgument;
    std::function<QString()> passwordFileArgument;
    std::function<QString()> privateKeyArgument;
    std::function<QString()> destination;
    std::function<QString()> userName;

    // Runs the engine on a written input; answers the run's own error text.
    QString run(const QString &input, const QString &output, const QString &error) const;
};

// The link runs of the driver's dedup flow: the local files of checksums the account already
// holds are gathered and linked to the server's copy by the engine, 1,000 files per run. Each run
// has its numbered input, answer and error files in the flow's work folder; its answer is read by
// `DriverLinkResponses` and its error file by `DriverLinkRunErrors`. A run that fails outright
// (it leaves error text of its own) fails every file of its slice.
class DriverLinkRuns {
public:
    static constexpr qsizetype kSlice = 1000;
    struct Hooks {
        std::function<bool()> cancelled;
        // The local files of the checksums, neither excluded nor considered yet (the fetch marks
        // them considered).
        std::function<QVariantList(const QStringList &checksums)> filesForChecksums;
        DriverLinkEngine engine;
        // The file's checksum-table row is no longer considered.
        std::function<void(const QString &path)> markNotConsidered;
        std::function<void()> stopForCancel;
    };

    DriverLinkRuns(DriverState &state, Hooks hooks, DriverLinkResponses &responses, DriverLinkRunErrors &errors);

    // The 9 arguments of a checksum check or a link run.
    static QStringList arguments(const QString &portArgument, const QString &input, const QString &output,
                                 const QString &error, const QString &destination, const QString &passwordFileArgument,
                                 const QString &privateKeyArgument);

    // Gathers the files of the checksums and links them in slices of 1,000 while 1,000 or more wait.
    void createLinksForChecksums(const QStringList &checksums);
    // Links the records, 1,000 per run.
    void performLinkCreation(QVariantList records);
    // One link run on a written input; false when it did not run cleanly.
    bool runLink(const QString &input, const QVariantList &slice);

private:
    void failSlice(const QVariantList &slice);

    DriverState &mState;
    Hooks mHooks;
    DriverLinkResponses &mResponses;
    DriverLinkRunErrors &mErrors;
};
