#pragma once

#include <QString>

// The update server names the setup file; the name becomes a folder and a file below the update
// hand-over folder, on the monitor's side and the engine's, so only a plain name is taken.
namespace UpdateSetupName {

// No "/", "\\", "..", leading "." or NUL, and not empty.
bool isAcceptable(const QString &name);
// The name without its last extension: the download's folder.
QString stem(const QString &name);

} // namespace UpdateSetupName
