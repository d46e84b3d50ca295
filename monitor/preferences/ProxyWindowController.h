#pragma once

#include <QPointer>
#include <QWidget>

class MonitorPreferences;

// The monitor's preferences window: it holds the bandwidth and proxy view, and its closing hands
// the view back to the preferences, which save it and release both.
class ProxyWindowController : public QWidget {
    Q_OBJECT

public:
    explicit ProxyWindowController(QWidget *parent = nullptr);

    void setMainController(MonitorPreferences *controller) { mMainController = controller; }
    MonitorPreferences *mainController() const { return mMainController; }
    bool shouldCloseDocument() const { return true; }

protected:
    // The window's close: the main controller's clearProxy.
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<MonitorPreferences> mMainController;
};
