#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// The error report: a plain-text report of the machine, the account and the tails of every trace
// and session log, posted as one form to the feedback script. The form in the scheduler window
// and the web console's request both compose it here.
class MonitorErrorReport {
public:
    static constexpr qsizetype kLogTail = 13312;

    struct Request {
        QString account, email, phone, ticket, message;
        bool console = false; // asked for by the web console: no address look-up, its own layout
        QString gatewayIp;
    };

    // The console's "SendErrorReportData" dictionary; nothing without a valid "email".
    static std::optional<Request> fromConsole(const QVariantMap &data);

    static QString tailOfFile(const QString &path);
    static QString replaceSpecialCharacters(const QString &text);
    static QString compose(const Request &request);
    static QString subject(const Request &request);
    // Every field escaped as a form value: no text of the report can add or end a field.
    static QByteArray formBody(const Request &request, const QString &report);

    // Blocking network calls, for a worker thread. The public address ("" when it cannot be had).
    static QString lookUpPublicAddress();
    // Without a usable network setting the monitor trace gets the proxy-failure line of the form
    // or, for `console`, of the console's request, and nothing is sent.
    static bool post(const QByteArray &body, bool console, QString *why = nullptr);
    // The trace line the form writes when it opens: "New Architecture" when the sign-in details'
    // value named by their "serverName" (else by their "ZephaneUserName") begins with "vorn".
    static QString architectureLine(const QVariantMap &signInDetails);
};
