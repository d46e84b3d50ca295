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
    void show(QWidget *parent, const QString &text, const QString &title = QString()) const;

private:
    Show mShow;
};
