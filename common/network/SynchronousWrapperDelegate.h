#pragma once

#include "common/network/URLError.h"
#include "common/network/URLResponse.h"

#include <QByteArray>

class SynchronousWrapper;

// The callbacks a SynchronousWrapper forwards for a request run by ConnectRequest: the response,
// its data, then the finish or the failure. All optional; the defaults do nothing.
class SynchronousWrapperDelegate {
public:
    virtual ~SynchronousWrapperDelegate() = default;
    virtual void didReceiveResponse(SynchronousWrapper *connection, const URLResponse &response)
    {
        Q_UNUSED(connection);
        Q_UNUSED(response);
    }
    virtual void didReceiveData(SynchronousWrapper *connection, const QByteArray &data)
    {
        Q_UNUSED(connection);
        Q_UNUSED(data);
    }
    virtual void didFailWithError(SynchronousWrapper *connection, const URLError &error)
    {
        Q_UNUSED(connection);
        Q_UNUSED(error);
    }
    virtual void connectionDidFinishLoading(SynchronousWrapper *connection) { Q_UNUSED(connection); }
};
