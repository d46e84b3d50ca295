#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

class ZazivurAvevezController;

// The engine's application object. It answers the two scripting commands, cancel backup and
// show progress, by passing them to its delegate, the engine controller, with itself as the
// sender; the command is not passed on and nothing is reported back.
class QuarvelApplication : public QObject {
    Q_OBJECT

public:
    explicit QuarvelApplication(QObject *parent = nullptr);

    void setDelegate(ZazivurAvevezController *delegate);

    void handleCancelBackupCommand(const QVariant &command);
    void handleShowProgressCommand(const QVariant &command);

private:
    QPointer<ZazivurAvevezController> mDelegate;
};
