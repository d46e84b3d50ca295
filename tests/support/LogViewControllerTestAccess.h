#pragma once

#include "common/ui/LogViewController.h"

#include <QPlainTextEdit>

// The text the log viewer shows.
class LogViewControllerTestAccess {
public:
    static QString logText(const LogViewController &viewer) { return viewer.mText->toPlainText(); }
};
