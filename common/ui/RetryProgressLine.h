#pragma once

#include <QString>
#include <QVariantMap>

// How a progress view words a run whose engines wait to try again: the view's own "Retrying..."
// and, when the engine's frame gives it ("retryCount"), the number of retries the run has made.
namespace RetryProgressLine {
QString text(const QString &retrying, const QVariantMap &operationData);
}
