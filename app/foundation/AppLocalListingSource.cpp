#include "app/foundation/AppLocalListingSource.h"

#include "common/database/LocalListingReader.h"
#include "common/database/LocalQVDatabaseWrapper.h"

#include <QDir>
#include <QMap>

namespace {

const QString kUnreadable = QStringLiteral("unable to open database");

QString relative(const QString &path)
{
    return LocalListingReader::relativeForm(path);
}

QString absolute(const QString &path)
{
    return QLatin1Char('/') + relative(path);
}

LocalListingSource::Answer answerFrom(const std::optional<QVariantList> &items)
{
    LocalListingSource::Answer answer;
    if (!items) {
        answer.error = kUnreadable;
        return answer;
    }
    answer.kind = LocalListingSource::Answer::Kind::Finished;
    answer.items = *items;
    answer.hasItems = true;
    return answer;
}

LocalListingSource::Answer failed(const QString &error)
{
    LocalListingSource::Answer answer;
    answer.error = error;
    return answer;
}

} // namespace

void AppLocalListingSource::install()
{
    LocalListingSource::installFactory([] { return std::make_unique<AppLocalListingSource>(); });
}

QString AppLocalListingSource::listingFile(const QVariantMap &request)
{
    const QString folder = request.value(QStringLiteral("LDBFolderPath")).toString();
    const QString user = request.value(QStringLiteral("UserName")).toString();
    if (folder.isEmpty() || user.isEmpty() || user.contains(QLatin1Char('/')) || user == QLatin1String("..") ||
        user == QLatin1String("."))
        return {};
    return QDir::cleanPath(folder + QLatin1Char('/') + user + QStringLiteral(".zpenc"));
}

LocalListingSource::Answer AppLocalListingSource::fetchChildrenForPath(const QVariantMap &request)
{
    const QString file = listingFile(request);
    if (file.isEmpty())
        return failed(QStringLiteral("no listing database is named"));
    // Through the listing wrapper, which traces a listing that does not open.
    LocalQVDatabaseWrapper listing;
    listing.setListingFile(file);
    QString error;
    const QVariantList children =
        listing.fetchChildrenForPath(relative(request.value(QStringLiteral("RootPath")).toString()), &error);
    return error.isEmpty() ? answerFrom(children) : failed(error);
}

QVariantMap AppLocalListingSource::getProperties(const QVariantMap &request)
{
    LocalQVDatabaseWrapper listing;
    listing.setListingFile(listingFile(request));
    return listing.getProperties(request);
}

LocalListingSource::Answer AppLocalListingSource::searchListing(const QVariantMap &request)
{
    const QString file = listingFile(request);
    if (file.isEmpty())
        return failed(QStringLiteral("no listing database is named"));
    LocalQVDatabaseWrapper listing;
    listing.setListingFile(file);
    QString error;
    const auto answer = [&error](const QVariantList &rows) {
        return error.isEmpty() ? answerFrom(rows) : failed(error);
    };
    const QString root = request.value(QStringLiteral("RootPath")).toString();
    const QStringList paths = request.value(QStringLiteral("Paths")).toStringList();
    switch (request.value(QStringLiteral("opType")).toInt()) {
    case 0: {
        QVariantMap search = request;
        search.insert(QStringLiteral("PathRootForSearch"),
                      absolute(request.value(QStringLiteral("PathRootForSearch")).toString()));
        return answer(listing.searchForKeyInsidePath(search, &error));
    }
    case 1:
        if (request.contains(QStringLiteral("folderVersionInfo")))
            return answer(listing.searchEncryptedNameInsidePathForFolderVersion(
                {{QStringLiteral("RootPath"), absolute(root)},
                 {QStringLiteral("folderVersionInfo"), request.value(QStringLiteral("folderVersionInfo"))}},
                &error));
        return answer(listing.searchEncryptedNameInsidePath(absolute(root), &error));
    case 2:
        return answer(listing.searchEncryptedNameForPath(relative(root), &error));
    case 3: {
        // One query per parent folder, in the order the parents first appear.
        QStringList parents;
        QMap<QString, QStringList> names;
        for (const QString &path : paths) {
            const QString clean = relative(path);
            const QString parent = clean.section(QLatin1Char('/'), 0, -2);
            if (!names.contains(parent))
                parents.append(parent);
            names[parent].append(clean.section(QLatin1Char('/'), -1));
        }
        QVariantList rows;
        for (const QString &parent : parents) {
            rows += listing.searchEncryptedNameForPaths({{parent, names.value(parent)}}, &error);
            if (!error.isEmpty())
                return failed(error);
        }
        if (parents.isEmpty() && !LocalListingReader(file).canOpen())
            return failed(kUnreadable);
        return answerFrom(rows);
    }
    case 4: {
        QStringList folders;
        for (const QString &path : paths)
            folders.append(relative(path));
        return answer(listing.searchEncryptedNameInsidePaths(folders, &error));
    }
    default:
        return failed(QStringLiteral("unknown listing question %1")
                          .arg(request.value(QStringLiteral("opType")).toString()));
    }
}
