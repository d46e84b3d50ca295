#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <utility>

// The error report the console asks for: the user's form ("email", "cno", "tno", "msg"), facts
// about this computer and the account, and the tails of the engine's logs, posted as one form to
// the maker's feedback script.
class ConsoleErrorReport {
public:
    ConsoleErrorReport() = delete;

    // What the report tells about this computer and the account beyond the form and the logs.
    struct Facts {
        QString publicAddress;  // "Gateway IP" when known
        bool thinClient = false;
        bool dedup = false;
        bool deduplicationEnabled = false;
        std::optional<bool> optimizeCpu;                   // shown when the sign-in turned dedup on
        std::optional<std::pair<double, double>> quotaMB;  // total and used, from the account's details
        std::optional<double> syncUsedMB;                  // when sync is on for the account
        std::optional<QString> syncIndex;
        QVariantMap appSettings;                           // the account's entry of the settings file
        QString machineDetails;
        QStringList syncLogs;                              // texts of the "QVSync" session logs
        QString releaseDate;
    };

    static QString subject(const QString &ticket);
    // The report text; `logs` are the eleven log sections' texts in their order.
    static QString composeText(const QVariantMap &request, const QString &account, const QStringList &logs,
                               const Facts &facts);
    // The facts of this computer and of the account on the profile; the profile's files are read
    // with its user's rights.
    static Facts gatherFacts(const QString &account, const QString &profile);
    // The eleven logs' tails, as the engine's file table names them.
    static QStringList engineLogs(const QString &account, const QString &profile);
    // "EMAIL=..&SUBJECT=..&CONTENT=..&user_email=..", every value percent-escaped.
    static QByteArray formBody(const QString &email, const QString &ticket, const QString &text);
    // Composes and posts; false, traced, when the address is no e-mail address, the proxy check
    // refuses or the post fails.
    static bool send(const QVariantMap &request, const QString &account, const QString &profile);
};
