#pragma once

#include "common/platform/CoreOperationRequest.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class QuarvelOperationDataModel;
class QuarvelUserData;

// One running backup or restore as the coordinator holds it: the operation controller of its slot.
// The coordinator calls these from whichever thread brought the request (main thread, scheduler,
// continuous protection, a completing manager); a controller must accept them there.
class CoordinatedOperationController {
public:
    virtual ~CoordinatedOperationController() = default;

    // Sets the operation up from the request and starts its manager on a thread of its own.
    virtual void beginOperationWithDetails(const CoreOperationRequest &request) = 0;
    // A stop request; its data's cancel type says why.
    virtual void cancelOperationWithDetails(const CoreOperationRequest &request) = 0;
    // The engine stops (a stop signal): the operation ends as interrupted by that stop.
    virtual void interruptForEngineStop() { cancelOperationWithDetails({}); }
    // true pauses, false resumes.
    virtual void pauseResumeOperationWithPauseState(bool pause, const CoreOperationRequest &request) = 0;
    virtual void bandwidthThrottleChanged() = 0;
    // Sends the last progress again to the account's windowed applications.
    virtual void resendLastProgress() = 0;
    // Whether the operation is a backup of a set on the volume, told when a volume goes away.
    virtual void volumeUnmountNotificationForVolumeName(const QString &) {}

    virtual std::shared_ptr<QuarvelOperationDataModel> opModelData() const = 0;
    // As the request gave it; the operation data may later say 9 where this says 8.
    virtual qint32 OperationDetailedType() const = 0;
    virtual QString profileName() const = 0;
    // The id every frame of the run carries ("operationId").
    virtual QString operationId() const { return {}; }
    virtual std::shared_ptr<QuarvelUserData> userObject() const = 0;
    // The text of the error that ended the operation; empty while there is none.
    virtual QString operationErrorDescription() const = 0;
};
