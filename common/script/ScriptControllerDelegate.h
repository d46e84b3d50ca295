#pragma once

#include <QString>
#include <QVariant>

class ScriptController;

// How a ScriptController reports the outcome of a web call.
class ScriptControllerDelegate {
public:
    virtual ~ScriptControllerDelegate() = default;
    // A dictionary (QVariantMap) or, for a JSON reply that is an array, a QVariantList.
    virtual void didScriptControllerFinishedSuccessfully(const QVariant &result,
                                                         ScriptController *controller) = 0;
    virtual void connectionError(const QString &message, ScriptController *controller) = 0;
    virtual void parsingFailedWithError(const QString &description, ScriptController *controller) = 0;
};
