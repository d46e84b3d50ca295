#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

class DriverState;

// The driver's engine error lines in the user's words. The older per-job path words some of
// them differently (LegacyErrorClassifier): its texts are its own session log's, these the
// driver's.
namespace DriverErrorTexts {

// The reason for one engine error line; the line itself when no phrase matches (any case).
QString getErrorDescription(const QString &line);
// The text strictly between the first opening and the last closing character: "[" and "]", or a
// delimiter's first character for both. Nothing when either is missing or they are out of order.
std::optional<QString> PathInBack(const QString &line, const QString &delimiter = {});

// True when the text holds any of the phrases.
bool hasAny(const QString &text, std::initializer_list<const char *> phrases,
            Qt::CaseSensitivity cs = Qt::CaseSensitive);
// The text without line breaks at its start and end.
QString trimmedOfLineBreaks(QString text);

// What both of the driver's error readers (an engine run's and a link run's) take first from an
// error text. A storage account's refused encryption key and its over-quota mark are kept in the
// state here; the caller stops at a refused key.
struct ErrorTextReading {
    bool vorn = false;
    bool keyRefused = false;
    bool cancelling = false;
    // The text with the engine's name replaced by its path, as the user reads it.
    QString working;
    QString trimmed;
};
ErrorTextReading readErrorText(DriverState &state, const QString &text);
// A storage account under maintenance or no longer this user's ends the whole run: marks which in
// the state and answers true.
bool markAccountEnding(DriverState &state, const QString &examined);
// A final error names a file of the run: a path with a "/" is counted as failed once per job,
// whichever reader meets it. True when it was counted now (the caller then takes it out of the
// checksum table).
bool countFailedFile(DriverState &state, const QString &path);

} // namespace DriverErrorTexts
