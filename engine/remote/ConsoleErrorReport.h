#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The error report the console asks for: the user's form ("email", "cno", "tno", "msg"), facts
// about this computer and the account, and the tails of the engine's logs, posted as one form to
// the maker's feedback script.
class ConsoleErrorReport {
public:
    ConsoleErrorReport() = delete;

    static QString subject(const QString &ticket);
    // The report text; `logs` are the eleven log sections' texts in their order.
    static QString composeText(const QVariantMap &request, const QString &account, const QStringList &logs);
    // The eleven logs' tails, as the engine's file table names them.
    static QStringList engineLogs(const QString &account, const QString &profile);
    // "EMAIL=..&SUBJECT=..&CONTENT=..&user_email=..", every value percent-escaped.
    static QByteArray formBody(const QString &email, const QString &ticket, const QString &text);
    // Composes and posts; false, traced, when the address is no e-mail address, the proxy check
    // refuses or the post fails.
    static bool send(const QVariantMap &request, const QString &account, const QString &profile);
};
