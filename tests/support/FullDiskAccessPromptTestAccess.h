#pragma once

#include "common/ui/FullDiskAccessWindow.h"
#include "monitor/fda/FullDiskAccessPrompt.h"
#include "tests/support/FullDiskAccessWindowTestAccess.h"

#include <QDialog>
#include <QPushButton>

// The monitor's access window as the user sees it, and its skip button pressed.
class FullDiskAccessPromptTestAccess {
public:
    static QWidget *window(const FullDiskAccessPrompt &prompt)
    {
        return prompt.mWindow ? FullDiskAccessWindowTestAccess::window(*prompt.mWindow) : nullptr;
    }
    static QString description(const FullDiskAccessPrompt &prompt)
    {
        return prompt.mWindow ? prompt.mWindow->description() : QString();
    }
    // Clicks "Skip" of the shown window (nothing when no window was made).
    static void clickSkip(const FullDiskAccessPrompt &prompt)
    {
        if (QWidget *shown = window(prompt))
            shown->findChild<QPushButton *>(QStringLiteral("skipFullDisakAccessBtn"))->click();
    }
};
