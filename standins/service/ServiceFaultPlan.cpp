#include "standins/service/ServiceFaultPlan.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <sys/stat.h>

namespace {
QJsonArray readFaults(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("faults")).toArray();
}

bool writeFaults(const QString &path, const QJsonArray &faults, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("faults"), faults}}).toJson());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
} // namespace

ServiceFaultPlan::ServiceFaultPlan(QString storeDir)
    : mStoreDir(std::move(storeDir)), mPath(QFile::encodeName(path()))
{
}

QString ServiceFaultPlan::path() const
{
    return mStoreDir + QStringLiteral("/faults.json");
}

void ServiceFaultPlan::reloadIfChanged()
{
    // Asked on every request: one plain stat, and the file read only when it changed.
    struct stat st;
    if (::stat(mPath.constData(), &st) != 0) {
        mFaults.clear();
        mStamp = {};
        return;
    }
    const Stamp stamp{qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), qint64(st.st_size),
                      quint64(st.st_ino)};
    if (stamp == mStamp)
        return;
    mStamp = stamp;
    QList<Fault> faults;
    for (const auto &value : readFaults(path())) {
        const QJsonObject o = value.toObject();
        Fault fault;
        fault.op = o.value(QStringLiteral("op")).toString(QStringLiteral("any"));
        fault.user = o.value(QStringLiteral("user")).toString().toLower();
        fault.path = o.value(QStringLiteral("path")).toString();
        fault.action = o.value(QStringLiteral("action")).toString();
        fault.text = o.value(QStringLiteral("text")).toString();
        fault.exitStatus = o.value(QStringLiteral("exit")).toInt(12);
        fault.status = o.value(QStringLiteral("status")).toInt(200);
        fault.count = o.value(QStringLiteral("count")).toInt(1);
        // A fault that was in the plan before keeps its count, so appending one fires no other again.
        const qsizetype i = faults.size();
        if (i < mFaults.size() && mFaults.at(i).sameAs(fault))
            fault.fired = mFaults.at(i).fired;
        faults.append(fault);
    }
    mFaults = faults;
}

bool ServiceFaultPlan::Fault::hits(const QString &requestOp, const QString &requestUser,
                                   const QString &requestPath) const
{
    if (count > 0 && fired >= count)
        return false;
    const bool opMatches = op == QLatin1String("any") || op == requestOp ||
                           (requestOp.startsWith(op) && requestOp.size() > op.size() &&
                            requestOp.at(op.size()) == QLatin1Char('-'));
    if (!opMatches)
        return false;
    if (!user.isEmpty() && user.compare(requestUser, Qt::CaseInsensitive) != 0)
        return false;
    return path.isEmpty() || requestPath.contains(path);
}

ServiceFaultPlan::Fault *ServiceFaultPlan::match(const QString &op, const QString &user,
                                                 const QString &requestPath)
{
    reloadIfChanged();
    for (Fault &fault : mFaults)
        if (fault.hits(op, user, requestPath))
            return &fault;
    return nullptr;
}

ServiceFaultPlan::Pending ServiceFaultPlan::pending()
{
    const QMutexLocker lock(&mLock);
    reloadIfChanged();
    Pending pending;
    for (const Fault &fault : std::as_const(mFaults))
        if (fault.count <= 0 || fault.fired < fault.count)
            pending.mFaults.append(fault);
    return pending;
}

bool ServiceFaultPlan::Pending::wouldHit(const QString &op, const QString &user,
                                         const QString &requestPath) const
{
    for (const Fault &fault : mFaults)
        if (fault.hits(op, user, requestPath))
            return true;
    return false;
}

std::optional<ServiceFaultPlan::Fault> ServiceFaultPlan::take(const QString &op, const QString &user,
                                                              const QString &requestPath)
{
    const QMutexLocker lock(&mLock);
    Fault *fault = match(op, user, requestPath);
    if (!fault)
        return std::nullopt;
    ++fault->fired;
    return *fault;
}

bool ServiceFaultPlan::wouldHit(const QString &op, const QString &user, const QString &requestPath)
{
    const QMutexLocker lock(&mLock);
    return match(op, user, requestPath) != nullptr;
}

bool ServiceFaultPlan::append(const QString &storeDir, const QVariantMap &fault, QString *error)
{
    const QString path = storeDir + QStringLiteral("/faults.json");
    QJsonArray faults = readFaults(path);
    faults.append(QJsonObject::fromVariantMap(fault));
    return writeFaults(path, faults, error);
}

bool ServiceFaultPlan::clear(const QString &storeDir, QString *error)
{
    return writeFaults(storeDir + QStringLiteral("/faults.json"), {}, error);
}
