#pragma once

#include <QtGlobal>

#include <functional>

// How a folder walk paces itself, from the "FileEnumerationSettings" file: a pause after each
// folder, and one after every FileMultiple-th entry, counted within each sub-folder or over the
// whole walk. The engine's pacing file ("WalkerFilePause", "WalkerFolderPause") overrides the two
// pauses.
struct FileEnumerationSettings {
    double fileDelay = 0.02;
    double folderDelay = 0.005;
    qint64 fileMultiple = 50;
    bool fileMultiplesWithinSubFolder = true;

    // The file's values over the defaults; a missing or unreadable file leaves the defaults.
    static FileEnumerationSettings load();
    // Sleeps, or gives the pause to `handler` when one is set; a pause of zero or less is none.
    static void pause(double seconds, const std::function<void(double)> &handler);
};
