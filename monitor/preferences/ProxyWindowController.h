#pragma once

#include <QWidget>

// What the preferences window asks of its main controller when it closes.
class ProxyWindowMainController {
public:
    virtual ~ProxyWindowMainController() = default;
    // The view saves and the window and view are released.
    virtual void clearProxy() = 0;
};

// The monitor's preferences window: it holds the bandwidth and proxy view, and its closing hands
// the view back to the main controller, which saves it and releases both.
class ProxyWindowController : public QWidget {
    Q_OBJECT

public:
    explicit ProxyWindowController(QWidget *parent = nullptr);

    // Not owned: the controller owns this window and outlives it.
    void setMainController(ProxyWindowMainController *controller) { mMainController = controller; }
    ProxyWindowMainController *mainController() const { return mMainController; }
    bool shouldCloseDocument() const { return true; }

protected:
    // The window's close: the main controller's clearProxy.
    void closeEvent(QCloseEvent *event) override;

private:
    ProxyWindowMainController *mMainController = nullptr;
};
