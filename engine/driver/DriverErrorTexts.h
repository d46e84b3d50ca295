#pragma once

#include <QString>

#include <optional>

// The driver's engine error lines in the user's words. The older per-job path words some of
// them differently (LegacyErrorClassifier): its texts are its own session log's, these the
// driver's.
namespace DriverErrorTexts {

// The reason for one engine error line; the line itself when no phrase matches (any case).
QString getErrorDescription(const QString &line);
// The text strictly between the first opening and the last closing character: "[" and "]", or a
// delimiter's first character for both. Nothing when either is missing or they are out of order.
std::optional<QString> PathInBack(const QString &line, const QString &delimiter = {});

} // namespace DriverErrorTexts
