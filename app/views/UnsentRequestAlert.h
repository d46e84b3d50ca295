#pragma once

#include <QString>

#include <functional>

class QVAlertPresenter;

// A request a user made in a view that the engine did not receive (its link is down or it is not
// running). Nothing waits for an answer that cannot come: the view goes back to idle at once, and
// one alert says what did not happen and which control sends the request again.
class UnsentRequestAlert {
public:
    struct Request {
        // What did not happen, as the alert's first words: "The backup could not be started".
        QString failed;
        // How to send it again: "Press Backup Now to try again once it runs."
        QString retry;
        // The send itself; false when the engine did not receive the request.
        std::function<bool()> send;
        // Undoes what the view showed for the request (a progress pane, a busy state).
        std::function<void()> backToIdle;
    };

    // Sends; when nothing went out, traces it, puts the view back to idle and shows the alert.
    // True when the engine received the request.
    static bool send(const Request &request, QVAlertPresenter &alerts);
    // A saved change of a backup set or of the exclusions that the engine must hear of.
    static Request savedChange(std::function<bool()> send);
    // The alert for a request that did not go out.
    static QString message(const QString &failed, const QString &retry);
};
