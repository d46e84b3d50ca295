#pragma once

#include <QString>

#include <functional>

class QWidget;

// An alert with "OK" and a title: the application's name unless the alert names its own. The
// shell sets how it is shown; without that a message box shows it.
class TitledAlert {
public:
    using Show = std::function<void(const QString &text, const QString &title)>;

    void set(Show show) { mShow = std::move(show); }
    // A shower that takes the text alone (the title is not passed on).
    void set(std::function<void(const QString &text)> show);
    void show(QWidget *parent, const QString &text, const QString &title = QString()) const;

private:
    Show mShow;
};
