#pragma once

#include "engine/legacy/VornOperationManager.h"

class QuarvelUserData;
struct LegacyJobStart;

// What a job of the older path needs of a dedup account's computer: the device id and server
// root from the account's device file, whether the account's dedup flows are on, and for restores
// the computer the files come from (this one unless the request names another).
namespace LegacyDedupDevice {

void fill(VornOperationManager::Settings &settings, QuarvelUserData &account, const LegacyJobStart &start);

} // namespace LegacyDedupDevice
