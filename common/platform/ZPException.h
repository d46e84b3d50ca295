#pragma once

#include <QString>

#include <stdexcept>

// A named exception with a reason, where the original raised one; callers catch it where it arises.
class ZPException : public std::runtime_error {
public:
    ZPException(QString name, QString reason)
        : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()), mName(std::move(name)),
          mReason(std::move(reason))
    {
    }
    const QString &name() const { return mName; }
    const QString &reason() const { return mReason; }

private:
    QString mName;
    QString mReason;
};
