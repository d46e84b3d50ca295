#pragma once

#include <QString>

// "--string-encode=TEXT --out-file=FILE": the client hands the engine a secret in its double
// base64 form behind a fixed 10-character prefix, and the engine answers the form its secret
// files take ("--password-file=", "--pvt-key="). The answer file is written whole, owner-only.
class QvornStringEncode {
public:
    // The prefix the client puts in front; the client keeps the same value among its built-in
    // secrets.
    static QString prefix();
    // The text the client encoded; false with the reason when the input is not in that form.
    static bool decode(const QString &input, QString *plain, QString *error);
    // Exit status 0 on success, 1 with one error line on standard error otherwise.
    static int run(const QString &input, const QString &outFile);
};
