#include "standins/qvornutil/QvornBatchRequests.h"

namespace {
// Both bodies are an object whose "files" array holds one object a file, then "thumbnail".
void begin(StandinJsonWriter &json)
{
    json.beginObject();
    json.key(QLatin1StringView("files"));
    json.beginArray();
}

QByteArray finish(StandinJsonWriter &json, bool thumbnail)
{
    json.endArray();
    json.key(QLatin1StringView("thumbnail"));
    json.boolean(thumbnail);
    json.endObject();
    return json.take();
}
} // namespace

QvornSyncCheckBody::QvornSyncCheckBody()
{
    begin(mJson);
}

void QvornSyncCheckBody::add(const QString &path, qint64 size, qint64 mtimeMs, const QString &md5)
{
    mJson.beginObject();
    mJson.key(QLatin1StringView("md5"));
    mJson.string(md5);
    mJson.key(QLatin1StringView("mtime"));
    mJson.integer(mtimeMs);
    mJson.key(QLatin1StringView("path"));
    mJson.string(path);
    mJson.key(QLatin1StringView("size"));
    mJson.integer(size);
    mJson.endObject();
    ++mCount;
}

QByteArray QvornSyncCheckBody::take(bool thumbnail)
{
    return finish(mJson, thumbnail);
}

QvornBatchUploadHead::QvornBatchUploadHead()
{
    begin(mJson);
}

void QvornBatchUploadHead::add(const File &file)
{
    mJson.beginObject();
    mJson.key(QLatin1StringView("fileSeekId"));
    mJson.string(file.fileSeekId);
    mJson.key(QLatin1StringView("folderSeekId"));
    mJson.string(file.folderSeekId);
    mJson.key(QLatin1StringView("fullPathSeekId"));
    mJson.string(file.fullPathSeekId);
    mJson.key(QLatin1StringView("md5"));
    mJson.string(file.md5);
    mJson.key(QLatin1StringView("mode"));
    mJson.string(file.mode);
    mJson.key(QLatin1StringView("mtime"));
    mJson.integer(file.mtimeMs);
    mJson.key(QLatin1StringView("noVersions"));
    mJson.boolean(file.noVersions);
    mJson.key(QLatin1StringView("path"));
    mJson.string(file.path);
    mJson.key(QLatin1StringView("size"));
    mJson.integer(file.size);
    mJson.endObject();
    ++mCount;
}

QByteArray QvornBatchUploadHead::take(bool thumbnail)
{
    return finish(mJson, thumbnail);
}
