#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The interface language of the windowed application: the order of languages a choice stands for,
// stored as "AppleLanguages" (with the pop-up's "defaultLanguage") in the application's preference
// files, the "changeLanguage" notice to the monitor, and the relaunch that applies it.
class LanguageSwitch {
public:
    struct Hooks {
        // The session-bus notice by name with its information.
        std::function<void(const QString &name, const QVariantMap &info)> post;
        // Starts the application's own executable as a new process and ends this one.
        std::function<void()> relaunch;
    };

    // "English" en, fr, de, es; "French" fr, en, de, es; "German" de, en, fr, es; "Spanish" es,
    // en, fr, de; nothing for any other name.
    static QStringList orderFor(const QString &name);
    // "English", "French", "German", "Spanish" for a first code of en, fr, de, es; `other` else.
    static QString nameFor(const QString &code, const QString &other);
    // The pop-up index of a first preferred language (0 for any other).
    static int indexFor(const QString &code);
    // The first preferred language stored for the application ("en" when none is).
    static QString firstPreferredLanguage();

    // Stores the order and the index, tells the monitor and relaunches after two seconds. Answers
    // the new preference language ("" for an unknown name).
    static QString change(const QString &name, int popupIndex, const QString &account, const QString &profile,
                          const Hooks &hooks);
    // The relaunch: the running program started again, detached, then this one quits.
    static void relaunchApplication();
};
