#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

// The pauses that pace engine runs, as an installation sets them in its pacing file (the
// configuration key "EnginePacingFilePath"; a property list of milliseconds). A key the file does
// not set, or sets badly, keeps the value its run already has, so a missing file changes nothing.
struct EnginePacing {
    using Pause = std::optional<std::chrono::milliseconds>;
    Pause enumerationStartPause; // "EnumerationStartPause": after a fresh enumeration was started
    Pause pagePause;             // "PagePause": after a database page that had rows
    Pause emptyPagePause;        // "EmptyPagePause": after an empty page
    Pause listPause;             // "ListPause": after a list of 1,000 lines or more
    Pause syncLinePause;         // "SyncLinePause": after each "[Sync File]" output line
    Pause engineExitSettle;      // "EngineExitSettle": after the transfer engine exits
    Pause completionPause;       // "CompletionPause": at the end of every engine run
    Pause engineQuietNotice;     // "EngineQuietNotice": engine silence before the user hears of it
    Pause engineRetryWait;       // "EngineRetryWait": an interrupted engine's wait before it tries again
    // The folder walk's pauses; they override the walker's own settings file.
    Pause walkerFilePause;   // "WalkerFilePause": after every FileMultiple-th entry
    Pause walkerFolderPause; // "WalkerFolderPause": after each folder

    struct ReadOptions {
        // Besides root, the one owner whose file is trusted; the engine's own user by default.
        uid_t trustedOwner = ::geteuid();
    };

    // The file's pacing; `problems` gets one line for each thing refused (a file not trusted or
    // malformed, a bad value). A missing file is no problem.
    static EnginePacing read(const QString &path, const ReadOptions &options, QStringList *problems);
    // The installation's file, read at the start of each run; problems go to the daemon trace.
    static EnginePacing load();

    // `value` unless the file set this pause.
    static std::chrono::milliseconds over(const Pause &pause, std::chrono::milliseconds value)
    {
        return pause.value_or(value);
    }
};
