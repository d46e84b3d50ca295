#include "engine/enumeration/EnumerationStateReader.h"

#include "engine/enumeration/DedupFileEnumeration.h"
#include "engine/foundation/UserDS.h"

void installEnumerationStateReader(UserDS &registry)
{
    registry.setEnumerationStateReader([](const DedupFileEnumeration &enumeration) {
        UserDS::EnumerationState state;
        state.inProgress = enumeration.isEnumerationProgress();
        state.syncCheckDone = enumeration.isSyncCheckDone();
        state.skippedSyncCheck = enumeration.didSkipSyncCheck();
        state.cdpChecksumInProgress = enumeration.isCdpChecksumIsInProgress();
        state.checksumCreationStatus = enumeration.checksumCreationStatus();
        state.checksumFailure = enumeration.checksumFailure();
        return state;
    });
}
