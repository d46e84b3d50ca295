#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// A parent account's policy for its sub-accounts, in its two transports (base64 of gzip of UTF-8
// text): the line form of the parent's channel (item lines, the sub-accounts they are for, lock
// and unlock lists, an install request) and the XML form a pull returns for one sub-account
// ("Admin" > "User id=<sub-account>" > one element per item). Items are applied with the parent
// accounts' id store and without the lock check: the parent sets the locks itself.
class ConsoleParentPolicy {
public:
    // Sub-account -> item key -> attributes.
    using Parsed = QMap<QString, QMap<QString, QVariantMap>>;
    struct Grouped {
        std::optional<QVariantMap> lock;
        QMap<QString, QVariantMap> set, sch, bck, noti, cleanup;
        QList<QVariantMap> install;
    };

    explicit ConsoleParentPolicy(QString parent);

    // Base64, then gzip, then UTF-8; nothing when either step fails.
    static std::optional<QString> decode(const QString &encoded);

    // The line form for every sub-account of the parent known to the engine's registry.
    void applyLines(const QString &encoded) const;
    // The same with the sub-accounts (lower-case names) and their profiles given.
    void applyLinesTo(const QString &text, const QMap<QString, QStringList> &subAccounts) const;

    static Parsed parseDocument(const QString &xml);
    static Grouped group(const QMap<QString, QVariantMap> &items);
    // The XML form's part for one sub-account, applied to the profile.
    void applyDocument(const QString &encoded, const QString &subAccount, const QString &profile) const;
    void applyDocumentText(const QString &xml, const QString &subAccount, const QString &profile) const;
    void applyGrouped(const QString &subAccount, const Grouped &policy, const QString &profile) const;

private:
    QString mParent;
};
