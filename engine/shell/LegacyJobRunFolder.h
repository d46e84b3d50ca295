#pragma once

#include "engine/legacy/VornOperationManager.h"

#include <QString>

class QuarvelUserData;

namespace LegacyJobRunFolder {

// The job's run folder `folderName` of the profile and its secrets: password and key reach the
// engine only as files of the profile's user, removed with the job. The reason when either
// cannot be made, else "". Needs the settings' profile, account and key kind filled.
QString prepare(VornOperationManager::Settings &s, const QuarvelUserData &account, const QString &folderName);

} // namespace LegacyJobRunFolder
