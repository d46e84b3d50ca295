#pragma once

// The windowed application's alerts in real boxes, each answered with Escape as a user at the
// desktop would. Header-only: only the application's widget tests include it.

#include "tests/support/DesktopAlertUser.h"

#include "app/views/QVAlertPresenter.h"

#include <gtest/gtest.h>

struct EscapingPresenter : QVAlertPresenter {
    struct Seen {
        QString message;
        QStringList buttons;
        // The title of the button the box answered with.
        QString answered;
        // Escape left the box open: it names no harmless answer.
        bool stayedOpen = false;
    };

    explicit EscapingPresenter(QWidget *parent = nullptr) : desktop(parent) {}

    int present(const QVAlertRequest &request) override
    {
        DesktopAlertUser user;
        // A box that stays open is closed by a click on its last button so that the test goes on
        // (and fails on `stayedOpen`).
        const QString last = !request.otherButton.isEmpty()       ? request.otherButton
                             : !request.alternateButton.isEmpty() ? request.alternateButton
                                                                  : request.defaultButton;
        user.answerNext(DesktopAlertUser::Way::Escape, last);
        const int answer = desktop.present(request);
        seen.append({user.message, user.buttons, user.answered, user.stayedOpen});
        return answer;
    }

    QStringList messages() const
    {
        QStringList all;
        for (const Seen &each : seen)
            all << each.message;
        return all;
    }

    // The one question asked since `seen` was cleared: it began with `question`, and Escape closed
    // it with the `harmless` answer.
    void expectOneQuestionAnsweredHarmlessly(const char *question, const char *harmless) const
    {
        ASSERT_EQ(seen.size(), 1) << messages().join(QStringLiteral(" | ")).toStdString();
        const Seen &only = seen.first();
        EXPECT_TRUE(only.message.startsWith(QString::fromLatin1(question))) << only.message.toStdString();
        EXPECT_FALSE(only.stayedOpen);
        EXPECT_EQ(only.answered, QString::fromLatin1(harmless));
    }

    QVMessageBoxPresenter desktop;
    QList<Seen> seen;
};
