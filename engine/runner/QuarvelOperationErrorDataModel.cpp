#include "engine/runner/QuarvelOperationErrorDataModel.h"

#include "common/account/ZPUtility.h"

#include <QStringList>

#include <initializer_list>

namespace {
bool has(const QString &text, QLatin1String phrase)
{
    return !text.isEmpty() && text.contains(phrase, Qt::CaseInsensitive);
}

bool hasAny(const QString &text, std::initializer_list<QLatin1String> phrases)
{
    for (const QLatin1String phrase : phrases)
        if (has(text, phrase))
            return true;
    return false;
}

struct Rule {
    std::initializer_list<QLatin1String> phrases;
    qint64 code;
    const char *reason;
};

QString thinClientChoice(const char *thin, const char *plain)
{
    return QString::fromLatin1(ZPUtility::isThinClient() ? thin : plain);
}
} // namespace

void QuarvelOperationErrorDataModel::erroCodeAndDescriptionForCriticalError(const QString &text)
{
    if (text.isEmpty())
        return;
    if (has(text, QLatin1String("account has been cancelled"))) {
        mErrorCode = 1001;
        mErrorDescription = QStringLiteral("Reason: Account has been cancelled.");
        return;
    }
    if (hasAny(text,
               {QLatin1String("Invalid device id"), QLatin1String("failed to get the device information")})) {
        mErrorCode = 1007;
        mErrorDescription = thinClientChoice("Reason: Failed to get the device information. Please re-login.",
                                             "Reason: Failed to get the device information.");
        return;
    }
    static const Rule kRules[] = {
        {{QLatin1String("account has been expired")}, 1001, "Reason: Account has been expired."},
        {{QLatin1String("password mismatch")}, 1005, "Reason: Password mismatch."},
        {{QLatin1String("encryption verification failed")}, 1008, "Reason: Encryption verification failed."},
    };
    for (const Rule &rule : kRules) {
        if (hasAny(text, rule.phrases)) {
            mErrorCode = rule.code;
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
    if (hasAny(text, {QLatin1String("Unable to proceed as device is deleted/removed"),
                      QLatin1String(
                          "Unable to perform the restore operation.\nReason: Device is deleted/removed.")})) {
        mErrorCode = 1014;
        mErrorDescription = thinClientChoice("Reason: Device is deleted/removed. Please re-login.",
                                             "Reason: Device deleted from account.");
        return;
    }
    static const Rule kLaterRules[] = {
        {{QLatin1String("some files could not be transferred due to quota over limit"),
          QLatin1String("skipped-over limit")},
         1009,
         "Reason: Quota exceeded. For further backups, upgrade your account."},
        {{QLatin1String("account is under maintenance")}, 1004, "Reason: Account is under maintenance."},
        {{QLatin1String("account has been blocked")}, 1006, "Reason: Account has been blocked."},
        {{QLatin1String("No space left on device"), QLatin1String("not enough free space on device")},
         1010,
         "Reason: Not enough free space on device."},
        {{QLatin1String("user information not found")}, 1013, "Reason: User information not found."},
        {{QLatin1String("unauthorized user")}, 1011, "Reason: Unexpected error."},
        {{QLatin1String("protocol version mismatch")}, 1003, "Reason: Protocol version mismatch."},
    };
    for (const Rule &rule : kLaterRules) {
        if (hasAny(text, rule.phrases)) {
            mErrorCode = rule.code;
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
}

void QuarvelOperationErrorDataModel::errorDescriptionForKnownErrors(const QString &text)
{
    if (text.isEmpty())
        return;
    if (has(text, QLatin1String("Path not Found"))) {
        mErrorCode = 3002;
        mErrorDescription = QStringLiteral("Reason: Path not Found");
        return;
    }
    if (has(text, QLatin1String("No such file or directory"))) {
        mErrorCode = 3001;
        mErrorDescription = QStringLiteral("Reason : File / Folder does not exist");
        return;
    }
    struct Reason {
        std::initializer_list<QLatin1String> phrases;
        const char *reason;
    };
    static const Reason kBefore[] = {
        {{QLatin1String("file name too long")}, "Reason: File path too long"},
        {{QLatin1String("device or resource busy"), QLatin1String("mount device busy")},
         "Reason: Read error, file possibly open for access"},
        {{QLatin1String("error in file write")}, "Reason: error in file write"},
        {{QLatin1String("some files could not be transferred")},
         "Reason: some files could not be transferred"},
        {{QLatin1String("device is not connected")}, "Reason: Device is not connected"},
    };
    for (const Reason &rule : kBefore) {
        if (hasAny(text, rule.phrases)) {
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
    if (has(text, QLatin1String("failed verification -- update"))) {
        if (!updateVerificationFailed(text).isNull()) {
            mErrorCode = 1012;
            mFailureType = Failure;
        }
        mErrorDescription = QStringLiteral("Reason: update retained");
        return;
    }
    static const Reason kAfter[] = {
        {{QLatin1String("syntax or usage error")}, "Reason : Command compatibility issue with syntax error."},
        {{QLatin1String("Permission denied")}, "Reason: permission denied"},
        {{QLatin1String("operation not permitted")}, "Reason: Missing permission"},
    };
    for (const Reason &rule : kAfter) {
        if (hasAny(text, rule.phrases)) {
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
}

void QuarvelOperationErrorDataModel::errorDescriptionForNetworkErros(const QString &text)
{
    struct Reason {
        QLatin1String phrase;
        const char *reason;
    };
    static const Reason kRules[] = {
        {QLatin1String("qvorn: getaddrinfo"), "Reason: nodename nor servname provided, or not known"},
        {QLatin1String("Network is unreachable"), "Reason: Network is unreachable"},
        {QLatin1String("Network is down"), "Reason: Network is down"},
        {QLatin1String("Operation timed out"), "Reason: Operation timed out"},
        {QLatin1String("connection refused"), "Reason: Connection refused"},
    };
    for (const Reason &rule : kRules) {
        if (has(text, rule.phrase)) {
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
}

void QuarvelOperationErrorDataModel::errorDescriptionAndCodeForLoginErrors(const QString &text)
{
    static const Rule kRules[] = {
        {{QLatin1String("private encryption key should have minimum")},
         2006,
         "Reason: private encryption key should have minimum"},
        {{QLatin1String("private encryption key must be between")},
         2005,
         "Reason: private encryption key must be between"},
        {{QLatin1String("invalid username")}, 2004, "Reason: invalid username"},
        {{QLatin1String("username or password not found")}, 2002, "Reason: username or password not found"},
        {{QLatin1String("username or password mismatch")}, 2001, "Reason: username or password mismatch"},
        {{QLatin1String("passwords do not match")}, 2003, "Reason: passwords do not match"},
    };
    for (const Rule &rule : kRules) {
        if (hasAny(text, rule.phrases)) {
            mErrorCode = rule.code;
            mErrorDescription = QString::fromLatin1(rule.reason);
            return;
        }
    }
}

void QuarvelOperationErrorDataModel::errorDescriptionForSyncCheckErrors(const QString &text)
{
    if (hasAny(text,
               {QLatin1String("Invalid device id"), QLatin1String("failed to get the device information"),
                QLatin1String("encryption verification failed"), QLatin1String("account has been cancelled"),
                QLatin1String("account has been expired"), QLatin1String("password mismatch"),
                QLatin1String("account is under maintenance"), QLatin1String("account has been blocked"),
                QLatin1String("protocol version mismatch"), QLatin1String("user information not found"),
                QLatin1String("unauthorized user")})) {
        mFailureType = Critical;
        erroCodeAndDescriptionForCriticalError(text);
        return;
    }
    if (has(text, QLatin1String("qvorn: getaddrinfo"))) {
        mFailureType = Retry;
        errorDescriptionForNetworkErros(text);
    }
}

void QuarvelOperationErrorDataModel::errorDescriptionForSearchFailureErrors(const QString &text)
{
    if (text.isEmpty())
        return;
    if (hasAny(text,
               {QLatin1String("Invalid device id"), QLatin1String("failed to get the device information"),
                QLatin1String("encryption verification failed"), QLatin1String("account has been blocked"),
                QLatin1String("unauthorized user"), QLatin1String("password mismatch"),
                QLatin1String("user information not found")})) {
        mFailureType = Critical;
        erroCodeAndDescriptionForCriticalError(text);
        return;
    }
    if (text.toLower().contains(QLatin1String("connection timed out"))) {
        mErrorDescription = QStringLiteral("Reason: Network is unreachable");
        return;
    }
    errorDescriptionForNetworkErros(text);
}

QString QuarvelOperationErrorDataModel::updateVerificationFailed(const QString &text)
{
    static const QString kPhrase = QStringLiteral("failed verification -- update retained (will try again)");
    if (!text.contains(kPhrase))
        return {};
    auto trim = [](QString value, const QString &characters) {
        qsizetype from = 0;
        while (from < value.size() && characters.contains(value.at(from)))
            ++from;
        qsizetype to = value.size();
        while (to > from && characters.contains(value.at(to - 1)))
            --to;
        return value.mid(from, to - from);
    };
    return trim(trim(text, kPhrase), QStringLiteral("WARNING:"));
}
