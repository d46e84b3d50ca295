#include "standins/service/ServiceWebApi.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

const QString kOp = QStringLiteral("webapi");

QString value(const QList<QPair<QString, QString>> &form, const QString &key)
{
    for (const auto &pair : form)
        if (pair.first == key)
            return pair.second;
    return {};
}

QList<QPair<QString, QString>> parseForm(const ServiceHttpRequest &request)
{
    QList<QPair<QString, QString>> form;
    if (!request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        return form;
    for (const QByteArray &pair : request.body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray text = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        form.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                     QString::fromUtf8(QByteArray::fromPercentEncoding(text))});
    }
    return form;
}

// One XML element whose attributes carry the answer.
ServiceHttpResponse xml(const QString &element, const QList<QPair<QString, QString>> &attributes,
                        const QString &inner = QString())
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + element;
    for (const auto &a : attributes)
        text += QStringLiteral(" %1=\"%2\"").arg(a.first, a.second.toHtmlEscaped());
    text += inner.isEmpty() ? QStringLiteral("/>\n") : QStringLiteral(">%1</%2>\n").arg(inner, element);
    ServiceHttpResponse response;
    response.contentType = "text/xml; charset=utf-8";
    response.body = text.toUtf8();
    return response;
}

ServiceHttpResponse xmlError(const QString &element, const QString &description)
{
    return xml(element,
               {{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), description}});
}

ServiceHttpResponse jsonSuccess(QVariantMap fields = {})
{
    fields.insert(QStringLiteral("status"), QStringLiteral("SUCCESS"));
    return ServiceHttpResponse::json(200, fields);
}

} // namespace

ServiceWebApi::ServiceWebApi(QString storeDir, ServiceAccountBook *accounts, ServiceFaultPlan *faults)
    : mStoreDir(std::move(storeDir)), mAccounts(accounts), mFaults(faults)
{
}

QString ServiceWebApi::journalPath() const
{
    return mStoreDir + QStringLiteral("/webapi-requests.jsonl");
}

void ServiceWebApi::journal(const ServiceHttpRequest &request) const
{
    QFile file(journalPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return;
    const QJsonObject entry{
        {QStringLiteral("method"), QString::fromLatin1(request.method)},
        {QStringLiteral("path"), request.path},
        {QStringLiteral("query"), request.query.query(QUrl::FullyEncoded)},
        {QStringLiteral("contentType"), QString::fromLatin1(request.header("content-type"))},
        {QStringLiteral("userAgent"), QString::fromUtf8(request.header("user-agent"))},
        {QStringLiteral("proxyAuthorization"), !request.header("proxy-authorization").isEmpty()},
        {QStringLiteral("body"), QString::fromLatin1(request.body.toBase64())},
        {QStringLiteral("clientCertificate"), request.clientCertificate},
    };
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

void ServiceWebApi::route(ServiceRouter *router, const QByteArray &method, const QString &path, Reply reply)
{
    router->add(method, path, [this, reply](const ServiceHttpRequest &request) {
        journal(request);
        const Form form = parseForm(request);
        QString user = value(form, QStringLiteral("uid"));
        if (user.isEmpty())
            user = value(form, QStringLiteral("username"));
        if (const std::optional<ServiceFaultPlan::Fault> fault =
                mFaults ? mFaults->take(kOp, user, request.path) : std::nullopt) {
            ServiceHttpResponse response;
            if (fault->action == QLatin1String("drop")) {
                response.action = ServiceHttpResponse::Action::Drop;
            } else if (fault->action == QLatin1String("hang")) {
                response.action = ServiceHttpResponse::Action::Hold;
            } else if (fault->action == QLatin1String("reply")) {
                response.status = fault->status;
                response.contentType = "text/plain; charset=utf-8";
                response.body = fault->text.toUtf8();
            } else {
                response = ServiceHttpResponse::error(503, fault->text, QStringLiteral("retry"));
            }
            return response;
        }
        return reply(request, form);
    });
}

QString ServiceWebApi::field(const Form &form, const QString &key)
{
    return value(form, key);
}

bool ServiceWebApi::signedIn(const Form &form, const QString &userKey, const QString &passwordKey)
{
    mAccounts->reloadIfChanged();
    const ServiceAccountBook::Account *account = mAccounts->find(value(form, userKey).toLower());
    return account && ServiceAccountBook::matches(account->passwordDigest, value(form, passwordKey));
}

ServiceHttpResponse ServiceWebApi::serverAddress(const Form &form)
{
    if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
        return xmlError(QStringLiteral("tree"), QStringLiteral("Invalid username or Password"));
    QList<QPair<QString, QString>> attributes{{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                              {QStringLiteral("cnfgstat"), QStringLiteral("SET")},
                                              {QStringLiteral("webApiServer"), QStringLiteral("127.0.0.1")},
                                              {QStringLiteral("vornServer"), QStringLiteral("127.0.0.1")}};
    if (mStoragePort != 0) {
        attributes.append({QStringLiteral("vornsrvrport"), QString::number(mStoragePort)});
        attributes.append({QStringLiteral("vornwebsrvrport"), QString::number(mStoragePort)});
    }
    return xml(QStringLiteral("tree"), attributes);
}

ServiceHttpResponse ServiceWebApi::validateAccount(const Form &form)
{
    if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
        return xmlError(QStringLiteral("tree"), QStringLiteral("Invalid username or Password"));
    const ServiceAccountBook::Account *account =
        mAccounts->find(value(form, QStringLiteral("uid")).toLower());
    return xml(QStringLiteral("tree"),
               {{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                {QStringLiteral("cnfgstat"), QStringLiteral("SET")},
                {QStringLiteral("enctype"),
                 account->keyDigest.isEmpty() ? QStringLiteral("DEFAULT") : QStringLiteral("PRIVATE")},
                {QStringLiteral("dedup"), account->type == 0 ? QStringLiteral("off") : QStringLiteral("on")},
                {QStringLiteral("accstat"), account->status},
                {QStringLiteral("tabviewplantype"), QString::number(account->tabViewPlanType)}});
}

ServiceHttpResponse ServiceWebApi::quota(const Form &form, bool usedOnly)
{
    if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
        return xmlError(QStringLiteral("tree"), QStringLiteral("Invalid username or Password"));
    const ServiceAccountBook::Account *account =
        mAccounts->find(value(form, QStringLiteral("uid")).toLower());
    QList<QPair<QString, QString>> attributes{
        {QStringLiteral("message"), QStringLiteral("SUCCESS")},
        {QStringLiteral("usedquota"), QString::number(usedBytes(account->user))}};
    if (!usedOnly)
        attributes.append({QStringLiteral("totalquota"), QString::number(account->quotaBytes)});
    return xml(QStringLiteral("tree"), attributes);
}

ServiceHttpResponse ServiceWebApi::validateKey(const Form &form)
{
    if (!signedIn(form, QStringLiteral("uid"), QStringLiteral("pwd")))
        return xmlError(QStringLiteral("tree"), QStringLiteral("Invalid username or Password"));
    const ServiceAccountBook::Account *account =
        mAccounts->find(value(form, QStringLiteral("uid")).toLower());
    if (account->keyDigest.isEmpty() ||
        !ServiceAccountBook::matches(account->keyDigest, value(form, QStringLiteral("pvtkey"))))
        return xmlError(QStringLiteral("tree"), QStringLiteral("Invalid encryption key"));
    return xml(QStringLiteral("tree"), {{QStringLiteral("message"), QStringLiteral("SUCCESS")}});
}

ServiceHttpResponse ServiceWebApi::userDetails(const Form &form)
{
    if (!signedIn(form, QStringLiteral("username"), QStringLiteral("password")))
        return xml(QStringLiteral("root"), {},
                   QStringLiteral("<login message=\"FAILURE\" desc=\"Invalid\"></login>"));
    // The sync account's own name and a session token in place of its password.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    const QString login =
        QStringLiteral("<login message=\"SUCCESS\" syncuser=\"%1\" synctoken=\"%2\"%3%4></login>")
            .arg(value(form, QStringLiteral("username")).toLower().toHtmlEscaped(), token,
                 accountDetailAttributes(value(form, QStringLiteral("username")).toLower()),
                 syncCredentialAttributes(value(form, QStringLiteral("username")).toLower()));
    return xml(QStringLiteral("root"), {}, login);
}

void ServiceWebApi::registerRoutes(ServiceRouter *router)
{
    using namespace std::placeholders;
    const auto post = [this, router](const QString &path, Reply reply) {
        route(router, "POST", path, reply);
    };
    const auto fixedXml = [](const QString &element) {
        return [element](const ServiceHttpRequest &, const Form &) {
            return xml(element, {{QStringLiteral("message"), QStringLiteral("SUCCESS")}});
        };
    };
    const auto fixedJson = [](QVariantMap fields = {}) {
        return [fields](const ServiceHttpRequest &, const Form &) { return jsonSuccess(fields); };
    };

    post(QStringLiteral("/vorn/getServerAddress"),
         [this](const ServiceHttpRequest &, const Form &f) { return serverAddress(f); });
    post(QStringLiteral("/vorn/validateAccount"),
         [this](const ServiceHttpRequest &, const Form &f) { return validateAccount(f); });
    post(QStringLiteral("/vorn/getAccountQuota"),
         [this](const ServiceHttpRequest &, const Form &f) { return quota(f, false); });
    post(QStringLiteral("/vorn/getUsedQuota"),
         [this](const ServiceHttpRequest &, const Form &f) { return quota(f, true); });
    post(QStringLiteral("/vorn/validatePvtKey"),
         [this](const ServiceHttpRequest &, const Form &f) { return validateKey(f); });
    post(QStringLiteral("/sc/vorn/configureAccount"), fixedXml(QStringLiteral("tree")));
    post(QStringLiteral("/vorn/renameFileFolder"), fixedXml(QStringLiteral("tree")));
    post(QStringLiteral("/vorn/downloadFile"), fixedXml(QStringLiteral("tree")));
    post(QStringLiteral("/vorn/uploadFile"), fixedXml(QStringLiteral("tree")));
    post(QStringLiteral("/cgi-bin/v1/user-details.cgi"),
         [this](const ServiceHttpRequest &, const Form &f) { return userDetails(f); });
    post(QStringLiteral("/cgi-bin/quarvel_backup_summary.cgi"), fixedXml(QStringLiteral("tree")));

    post(QStringLiteral("/login/appLogin"),
         fixedJson({{QStringLiteral("server"), QStringLiteral("127.0.0.1")}}));
    post(QStringLiteral("/devices/link"), fixedJson());
    post(QStringLiteral("/devices/unlink"), fixedJson());
    post(QStringLiteral("/devices/getStatus"), fixedJson({{QStringLiteral("linked"), true}}));
    post(QStringLiteral("/forgotpwd"), fixedJson());
    post(QStringLiteral("/login"), fixedJson());
    post(QStringLiteral("/facebook/login"), fixedJson());
    post(QStringLiteral("/facebook/linkFBAccount"), fixedJson());
    // The desktop application's upgrade token, computer details and rsync quota recalculation.
    post(QStringLiteral("/quarvel/desktop/getToken"), [this](const ServiceHttpRequest &, const Form &f) {
        ServiceHttpResponse response;
        response.contentType = "text/plain; charset=utf-8";
        response.body = signedIn(f, QStringLiteral("uid"), QStringLiteral("pwd"))
                            ? "SUCCESS:" + QUuid::createUuid().toString(QUuid::Id128).toLatin1()
                            : QByteArray("FAILURE:Invalid username or Password");
        return response;
    });
    post(QStringLiteral("/cgi-bin/update_user_device_info.cgi"), fixedXml(QStringLiteral("tree")));
    // A signed-in account gets "<total KiB>:<used KiB>", which the engine's older quota checks and
    // the desktop application's quota line read.
    post(QStringLiteral("/cgi-bin/recalculate_mac.cgi"), [this, fixedXml](const ServiceHttpRequest &request,
                                                                          const Form &f) {
        // Anyone else gets the fixed answer the desktop application's call reads.
        if (!signedIn(f, QStringLiteral("USER"), QStringLiteral("PASSWD")))
            return fixedXml(QStringLiteral("tree"))(request, f);
        ServiceHttpResponse response;
        response.contentType = "text/plain; charset=utf-8";
        const ServiceAccountBook::Account *account = mAccounts->find(value(f, QStringLiteral("USER")).toLower());
        response.body = QByteArray::number(account->quotaBytes / 1024) + ':' +
                        QByteArray::number(qint64(usedBytes(account->user)) / 1024);
        return response;
    });
    // The older account look-up: "zephane:<account>:<password>:<quota bytes>:<plan>".
    post(QStringLiteral("/cgi-bin/quarvele_get_zephane_and_quarvel_new"),
         [this](const ServiceHttpRequest &, const Form &f) {
             ServiceHttpResponse response;
             response.contentType = "text/plain; charset=utf-8";
             if (!signedIn(f, QStringLiteral("user"), QStringLiteral("pass")))
                 return ServiceHttpResponse::error(401, QStringLiteral("Invalid username or Password"),
                                                   QStringLiteral("login"));
             const ServiceAccountBook::Account *account =
                 mAccounts->find(value(f, QStringLiteral("user")).toLower());
             response.body = QStringLiteral("zephane:%1:%2:%3:Personal")
                                 .arg(account->user, value(f, QStringLiteral("pass")))
                                 .arg(account->quotaBytes)
                                 .toUtf8();
             return response;
         });
    // The sister service's account state, as the older schedule runner asks for it.
    post(QStringLiteral("/cgi-bin/get_account_status"), [this](const ServiceHttpRequest &, const Form &f) {
        if (!signedIn(f, QStringLiteral("user"), QStringLiteral("password")))
            return ServiceHttpResponse::error(401, QStringLiteral("Invalid username or Password"), QStringLiteral("login"));
        const ServiceAccountBook::Account *account = mAccounts->find(value(f, QStringLiteral("user")).toLower());
        ServiceHttpResponse response;
        response.contentType = "text/plain; charset=utf-8";
        response.body = account->status == QLatin1String("expired")     ? QByteArrayLiteral("Account Expired")
                        : account->status == QLatin1String("cancelled") ? QByteArrayLiteral("Account Cancelled")
                                                                        : QByteArrayLiteral("Account Active");
        return response;
    });
    post(QStringLiteral("/share/getPublicLink"),
         fixedJson({{QStringLiteral("link"), QStringLiteral("https://127.0.0.1/share/1")}}));

    registerReportRoutes(router);
    registerBrowseRoutes(router);
    registerSisterRoutes(router);
    registerTrustedDeviceRoutes(router);
    registerConsoleRoutes(router);
    registerPollingRoutes(router);
    registerSyncRoutes(router);
    registerUpdateRoutes(router);

    // The front page: what the ping host and the web site answer at their root.
    const Reply front = [](const ServiceHttpRequest &, const Form &) {
        ServiceHttpResponse response;
        response.contentType = "text/html; charset=utf-8";
        response.body = "<html><body>Quarvel</body></html>\n";
        return response;
    };
    route(router, "GET", QStringLiteral("/"), front);
    route(router, "POST", QStringLiteral("/"), front);
}
