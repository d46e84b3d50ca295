#pragma once

#include <QString>

class QVRProcessLib;

// The receiver of a pipe runner's output, error text and end of run.
class QVRProcessLibController {
public:
    virtual ~QVRProcessLibController() = default;
    // Complete output lines, joined with "\n" and followed by one "\n"; at the end of a run, the
    // text still waiting in the pipe, whole.
    virtual void updateProgress(const QString &text, QVRProcessLib *runner) = 0;
    // Error text as read.
    virtual void getError(const QString &text, QVRProcessLib *runner) = 0;
    // Declared for every controller; the pipe runner itself never calls it.
    virtual void processStartedOfEngine(QVRProcessLib *runner) = 0;
    virtual void processFinishedOfEngine(QVRProcessLib *runner) = 0;
};
