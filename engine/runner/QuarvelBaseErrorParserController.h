#pragma once

#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// What the engine-run parser and the one-shot command parser judge alike: the whole-text critical
// and network rules, the phrases that mark retry, skip and per-file errors, and the record both
// refill. Each parser hands records to its own kind of receiver.
class QuarvelBaseErrorParserController {
public:
    virtual ~QuarvelBaseErrorParserController() = default;

    // The record of whole-text errors; each hand-over gives the receiver its own copy.
    const QuarvelOperationErrorDataModel &errorModel() const { return mErrorModel; }
    void setErrorModel(const QuarvelOperationErrorDataModel &model) { mErrorModel = model; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }

    // The text without leading and trailing line breaks; null when nothing is left.
    static QString filteredErrorStringWithoutSpace(const QString &text);
    static QString filterSkipMessageString(const QString &text);
    static QString pathvalueForError(const QString &text);
    bool handleCritialErrors(const QString &text);
    bool handleNetworkErrors(const QString &text);
    static bool containRetryErrors(const QString &text);
    static bool containFailureSkipErrors(const QString &text);
    static bool failureCase(const QString &) { return true; }

    // A message that is a retry error by its phrases but not worth one.
    static bool isIgnoredRetryText(const QString &text);
    static bool containsPerFilePhrase(const QString &line);
    // Phrases that mark a line as a known error even when no record could be built for it.
    static bool isKnownPhraseLine(const QString &line);
    static QString withReasonPrefix(const QString &reason);

protected:
    virtual void handOver(const QuarvelOperationErrorDataModel &record) = 0;

    // The failure record of a per-file line from its reason and path entries and the description
    // made of them (the line itself when there is none); a path the server lacks is code 3002, a
    // missing local one 3001.
    static QuarvelOperationErrorDataModel perFileRecord(const QString &line, const QStringList &entries,
                                                        const QString &description);
    // Walks the lines of a message: a folder in the way of a file is a known error, a name too long
    // for a folder that exists is passed over (also tried as "/<path>/" when `rootedFolderToo`),
    // every other line goes to `handleLine`. True when any line was a known error.
    bool parseKnownLines(const QString &text, bool rootedFolderToo,
                         const std::function<bool(const QString &line)> &handleLine);

    QuarvelOperationErrorDataModel mErrorModel;
    std::atomic<bool> mShouldStopParsing{false};
};
