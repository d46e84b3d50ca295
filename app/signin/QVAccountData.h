#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

struct QVSignInContext;

// Fills the process's account record from the sign-in details L and account details A, writes
// the plan and account-type files and names this computer in the account.
class QVAccountData {
public:
    using Encoder =
        std::function<std::optional<QString>(const QString &text, const QVariantMap &accountDetails)>;

    explicit QVAccountData(QVSignInContext *context);

    // The transfer engine's encoding (executeEncodeCmd:); tests hand in their own.
    void setEncoder(Encoder encoder) { mEncoder = std::move(encoder); }
    std::optional<QString> encode(const QString &text) const;

    // setUserData:withAccountDetails:. Writes "encpvtkey" into `details`.
    void setUserData(QVariantMap &details, const QVariantMap &accountDetails);
    // "/" and this computer's folder name in the account.
    QString mpcName() const;
    // A W2 account: the sign-in details' "mappeduser" begins with the web-host prefix. Its users
    // (the restore view's search and the backup host) hold the signed-in details themselves.
    static bool isW2Account(const QVariantMap &userDetails);

private:
    QVSignInContext *mContext;
    Encoder mEncoder;
};
