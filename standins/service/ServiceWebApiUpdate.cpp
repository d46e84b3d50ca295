// The client update: the version script names the newest version and its setup file, the download
// path serves that file and its detached signature. Both come from the serve command line, so a test
// decides what is offered (a changed byte, another key's signature) without a store of its own.
#include "standins/service/ServiceWebApi.h"

#include "standins/service/ServiceRouter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

void ServiceWebApi::registerUpdateRoutes(ServiceRouter *router)
{
    route(router, "GET", QStringLiteral("/quarvel/app/getAppVersionAndSetup"),
          [this](const ServiceHttpRequest &request, const Form &) {
              ServiceHttpResponse response;
              QJsonObject answer;
              if (!mAppVersion.isEmpty() && !request.queryValue(QStringLiteral("appname")).isEmpty()) {
                  answer.insert(QStringLiteral("version"), mAppVersion);
                  answer.insert(QStringLiteral("setupname"), QFileInfo(mAppSetup).fileName());
              }
              response.body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
              return response;
          });
    route(router, "GET", QStringLiteral("/downloads/*"), [this](const ServiceHttpRequest &request, const Form &) {
        const QString name = request.path.mid(int(qstrlen("/downloads/")));
        const QString setup = QFileInfo(mAppSetup).fileName();
        QString file;
        if (!setup.isEmpty() && name == setup)
            file = mAppSetup;
        else if (!setup.isEmpty() && !mAppSignature.isEmpty() && name == setup + QStringLiteral(".sig"))
            file = mAppSignature;
        QFile source(file);
        if (file.isEmpty() || !source.open(QIODevice::ReadOnly))
            return ServiceHttpResponse::error(404, QStringLiteral("no such download"), QStringLiteral("missing"));
        ServiceHttpResponse response;
        response.contentType = "application/octet-stream";
        response.body = source.readAll();
        return response;
    });
}
