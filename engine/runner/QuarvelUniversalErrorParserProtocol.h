#pragma once

class QuarvelOperationErrorDataModel;

// What the error parser of one-shot commands may tell its owner; both calls are optional.
class QuarvelUniversalErrorParserProtocol {
public:
    virtual ~QuarvelUniversalErrorParserProtocol() = default;
    virtual bool answersErrorReceived() const { return false; }
    virtual void errorReceivedWithErrorData(const QuarvelOperationErrorDataModel &record) { (void)record; }
    // Asked about a missing path: whether it stays a failure rather than a skip.
    virtual bool answersNotifySpecialFailureState() const { return false; }
    virtual bool notifySpecialFailureState() { return true; }
};
