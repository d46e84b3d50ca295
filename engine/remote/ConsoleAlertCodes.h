#pragma once

#include <QList>
#include <QString>

// The console's dashboard names an alert by a number: the alert texts the engine and the
// applications raise are matched, without regard to case, against a fixed list of phrases, the
// first phrase found giving the code (100, an unexpected error, when none matches). Codes below
// 200 are backup and account alerts (type 1), those from 200 schedule and notification alerts.
class ConsoleAlertCodes {
public:
    ConsoleAlertCodes() = delete;

    static constexpr int kUnknown = 100;

    static int codeForAlert(const QString &text);
    static int typeOf(int code) { return code / 100; }
    // The dashboard's "alert" value: base64 of the JSON list [{"type", "errcode"}], each code
    // once; empty for no codes.
    static QString alertListText(const QList<int> &codes);
};
