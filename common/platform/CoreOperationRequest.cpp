#include "common/platform/CoreOperationRequest.h"

#include <QMetaType>
#include <QRegularExpression>

#include <limits>

namespace {

const QString kOperationData = QStringLiteral("operationData");

// Reads the keys of one dictionary. A checked reader notes the first key that is missing or of the
// wrong kind; an unchecked one converts what it finds as QVariant does (a missing number is 0).
class RequestReader {
public:
    RequestReader(QVariantMap map, bool checked, QString *problem)
        : mRest(std::move(map)), mChecked(checked), mProblem(problem)
    {
    }

    bool failed() const { return !mProblem->isEmpty(); }
    QVariantMap rest() const { return mRest; }

    // A text; checked, a required one must be there and not empty.
    std::optional<QString> text(const char *key, bool required = false)
    {
        const QString missing = QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key));
        const std::optional<QVariant> value = take(key, required ? missing : QString());
        if (!value)
            return std::nullopt;
        if (value->typeId() != QMetaType::QString || (required && value->toString().isEmpty()))
            noteWhenChecked(required ? missing
                                     : QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
        return value->toString();
    }

    // A whole number within [0, high] (a JSON number is a double); checked, one outside is refused.
    std::optional<qint64> number(const char *key, qint64 high, bool required = false)
    {
        const std::optional<QVariant> value =
            take(key, required ? QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)) : QString());
        if (!value)
            return std::nullopt;
        if (!isWholeNumberIn(*value, high))
            noteWhenChecked(
                QStringLiteral("\"%1\" is not a number from 0 to %2").arg(QLatin1String(key)).arg(high));
        return value->toLongLong();
    }

    std::optional<bool> flag(const char *key)
    {
        const std::optional<QVariant> value = take(key);
        if (value && value->typeId() != QMetaType::Bool)
            noteWhenChecked(QStringLiteral("\"%1\" is not true or false").arg(QLatin1String(key)));
        return value ? std::optional<bool>(value->toBool()) : std::nullopt;
    }

    std::optional<QList<int>> numbers(const char *key)
    {
        const std::optional<QVariant> value = take(key);
        if (!value)
            return std::nullopt;
        if (value->typeId() != QMetaType::QVariantList)
            noteWhenChecked(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
        QList<int> list;
        for (const QVariant &item : value->toList()) {
            bool isNumber = false;
            const int number = item.toInt(&isNumber);
            if (mChecked && !isWholeNumberIn(item, std::numeric_limits<int>::max()))
                noteWhenChecked(
                    QStringLiteral("\"%1\" holds something else than numbers").arg(QLatin1String(key)));
            else if (isNumber)
                list.append(number);
        }
        return list;
    }

    std::optional<QVariantMap> dictionary(const char *key)
    {
        const std::optional<QVariant> value = take(key);
        if (value && value->typeId() != QMetaType::QVariantMap)
            noteWhenChecked(QStringLiteral("\"%1\" is not a dictionary").arg(QLatin1String(key)));
        return value ? std::optional<QVariantMap>(value->toMap()) : std::nullopt;
    }

private:
    static bool isWholeNumberIn(const QVariant &value, qint64 high)
    {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            break;
        default:
            return false;
        }
        const double number = value.toDouble();
        return number == double(qint64(number)) && number >= 0 && number <= double(high);
    }

    // The key's value, taken out of the rest; a required key that is missing is noted as such.
    std::optional<QVariant> take(const char *key, const QString &missing = {})
    {
        const QString name = QString::fromLatin1(key);
        if (!mRest.contains(name)) {
            if (!missing.isEmpty() && mProblem->isEmpty())
                *mProblem = missing;
            return std::nullopt;
        }
        return mRest.take(name);
    }

    void noteWhenChecked(const QString &problem)
    {
        if (mChecked && mProblem->isEmpty())
            *mProblem = problem;
    }

    QVariantMap mRest;
    bool mChecked;
    QString *mProblem;
};

template <typename Enum> std::optional<Enum> asEnum(const std::optional<qint64> &number)
{
    if (!number)
        return std::nullopt;
    return Enum(int(*number));
}

CoreOperationRequest::OperationData dataOf(const QVariantMap &map, bool checked, QString *problem)
{
    RequestReader read(map, checked, problem);
    CoreOperationRequest::OperationData data;
    data.extraOperationSetting = read.numbers("extraOperationSetting");
    if (const auto cancel = read.number("cancelType", std::numeric_limits<int>::max()))
        data.cancelType = int(*cancel);
    data.isRemoteAction = read.flag("isRemoteAction");
    data.localBackupDestination = read.text("localBackupDestination");
    data.restoreLocation = read.text("restoreLocation");
    data.deviceID = read.text("deviceID");
    data.nickName = read.text("nickName");
    data.snapShotEndDate = read.text("snapShotEndDate");
    data.newDBVorn = read.text("newDBVorn");
    if (const auto type = read.number("versionRestoreType", 1))
        data.versionRestoreType = int(*type);
    data.versionForRestore = read.number("versionForRestore", std::numeric_limits<qint64>::max());
    data.other = read.rest();
    return data;
}

CoreOperationRequest readRequest(const QVariantMap &details, bool checked, QString *problem)
{
    RequestReader read(details, checked, problem);
    CoreOperationRequest request;
    request.userName = read.text("userName", checked).value_or(QString());
    request.profileName = read.text("profileName", checked).value_or(QString());
    request.actionType = CoreOperationRequest::Action(int(read.number("actionType", 3, checked).value_or(0)));
    request.operationType =
        CoreOperationRequest::OperationType(int(read.number("operationType", 3, checked).value_or(0)));
    request.operationStartType =
        asEnum<CoreOperationRequest::StartType>(read.number("operationStartType", 3));
    request.operationDetailedType =
        asEnum<CoreOperationRequest::DetailedType>(read.number("operationDetailedType", 11));
    request.serverType = asEnum<CoreOperationRequest::ServerType>(read.number("serverType", 3));
    // Only a short token goes back to every application of the profile, never what else a peer sent.
    const QVariant token = details.value(QStringLiteral("requestId"));
    if (token.typeId() == QMetaType::QString) {
        static const QRegularExpression kToken(QStringLiteral("\\A[A-Za-z0-9._-]{1,64}\\z"));
        request.requestId = read.text("requestId");
        if (!kToken.match(*request.requestId).hasMatch())
            request.requestId.reset();
    }
    if (const auto data = read.dictionary("operationData"); data && !read.failed())
        request.operationData = dataOf(*data, checked, problem);
    request.other = read.rest();
    return request;
}

void insertText(QVariantMap &map, const char *key, const std::optional<QString> &value)
{
    if (value)
        map.insert(QString::fromLatin1(key), *value);
}

} // namespace

Result<CoreOperationRequest> CoreOperationRequest::parse(const QVariantMap &details)
{
    QString problem;
    CoreOperationRequest request = readRequest(details, true, &problem);
    if (!problem.isEmpty())
        return Result<CoreOperationRequest>::failure(problem);
    return Result<CoreOperationRequest>::success(std::move(request));
}

CoreOperationRequest CoreOperationRequest::fromDetails(const QVariantMap &details)
{
    QString ignored;
    return readRequest(details, false, &ignored);
}

const CoreOperationRequest::OperationData &CoreOperationRequest::data() const
{
    static const OperationData kNone;
    return operationData ? *operationData : kNone;
}

CoreOperationRequest::OperationData &CoreOperationRequest::dataToFill()
{
    if (!operationData)
        operationData.emplace();
    return *operationData;
}

QVariantMap CoreOperationRequest::toMap() const
{
    QVariantMap map = other;
    map.insert(QStringLiteral("userName"), userName);
    map.insert(QStringLiteral("profileName"), profileName);
    map.insert(QStringLiteral("actionType"), int(actionType));
    map.insert(QStringLiteral("operationType"), int(operationType));
    if (operationStartType)
        map.insert(QStringLiteral("operationStartType"), int(*operationStartType));
    if (operationDetailedType)
        map.insert(QStringLiteral("operationDetailedType"), int(*operationDetailedType));
    if (serverType)
        map.insert(QStringLiteral("serverType"), int(*serverType));
    insertText(map, "requestId", requestId);
    if (!operationData)
        return map;
    const OperationData &data = *operationData;
    QVariantMap written = data.other;
    if (data.extraOperationSetting) {
        QVariantList list;
        for (const int setting : *data.extraOperationSetting)
            list.append(setting);
        written.insert(QStringLiteral("extraOperationSetting"), list);
    }
    if (data.cancelType)
        written.insert(QStringLiteral("cancelType"), *data.cancelType);
    if (data.isRemoteAction)
        written.insert(QStringLiteral("isRemoteAction"), *data.isRemoteAction);
    insertText(written, "localBackupDestination", data.localBackupDestination);
    insertText(written, "restoreLocation", data.restoreLocation);
    insertText(written, "deviceID", data.deviceID);
    insertText(written, "nickName", data.nickName);
    insertText(written, "snapShotEndDate", data.snapShotEndDate);
    insertText(written, "newDBVorn", data.newDBVorn);
    if (data.versionRestoreType)
        written.insert(QStringLiteral("versionRestoreType"), *data.versionRestoreType);
    if (data.versionForRestore)
        written.insert(QStringLiteral("versionForRestore"), *data.versionForRestore);
    map.insert(kOperationData, written);
    return map;
}
