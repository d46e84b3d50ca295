#pragma once

#include <QString>

#include <chrono>

// Sums the pacing pauses the engine takes, by kind, over the engine's life, so the time of an
// operation can be set beside the pauses it was given. It only counts: each caller still takes
// its pause itself.
namespace PacingLedger {
enum class Kind {
    EnumerationStart, // after a fresh enumeration was started
    Page,             // after a database page with rows
    EmptyPage,        // after an empty page
    List,             // after a big list
    LinkMark,         // around marking listed rows
    SyncProgress,     // pacing of the synced-file progress
    SyncLine,         // after each "[Sync File]" output line
    OutputPacing,     // output pacing while lists are still being written
    ExitSettle,       // after a transfer engine exits
    Completion,       // at the end of every engine run
    Walker,           // the folder walk's own pauses
    Count
};

// Notes `pause` under `kind` and hands it back, so a call site reads `sleep(note(kind, pause))`.
std::chrono::milliseconds note(Kind kind, std::chrono::milliseconds pause);
std::chrono::milliseconds total();
// One daemon-trace line: "Pacing pauses taken: <total> ms (<kind> <ms>, ...)", kinds with none left out.
QString summary();
} // namespace PacingLedger
