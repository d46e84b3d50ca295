#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Encodes a secret (password, private key) into the transfer engine's own form by running the
// engine once: the command file at "TempFilePath" names the text and the answer file
// ("TempOutputFilePath"); both files are owner-only and removed afterwards. Blocks until the
// engine ends.
class QVStringEncoder {
public:
    // `accountDetails` is the signed-in account's dictionary: storage-service ("IsVorn") and dedup
    // ("dedup" "on") accounts use the engine-side encoding, the others the keyless channel one.
    // Nothing when the engine fails or leaves no answer.
    static std::optional<QString> executeEncodeCmd(const QString &text, const QVariantMap &accountDetails);

    // The argument the engine receives, prefix included (for tests of the engine's side).
    static QString encodedArgument(const QString &text, const QVariantMap &accountDetails);
};
