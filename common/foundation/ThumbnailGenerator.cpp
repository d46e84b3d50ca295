#include "common/foundation/ThumbnailGenerator.h"

#include "common/foundation/ImageProperties.h"

#include "common/platform/OperationQueue.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSet>
#include <QThread>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kListSuffix = QStringLiteral(".zpthmtxt");

const QSet<QString> &supportedExtensions()
{
    static const QSet<QString> set{QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
                                   QStringLiteral("dib"),  QStringLiteral("rle"),  QStringLiteral("gif"),
                                   QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                   QStringLiteral("jfif"), QStringLiteral("png"),  QStringLiteral("jp2"),
                                   QStringLiteral("psd"),  QStringLiteral("tga")};
    return set;
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.isNull() || !image.hasAlphaChannel())
        return image;
    // JPEG has no transparency: transparent parts come out white, as the image tool makes them.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

bool writeJpeg(const QImage &image, int quality, const QString &output)
{
    if (image.isNull())
        return false;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return false;
    // The batch folder is the engine's own; a link planted in it is replaced, never followed.
    QFile::remove(output);
    const int fd = ::open(QFile::encodeName(output).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    return ::close(fd) == 0;
}
} // namespace

ThumbnailGenerator::ThumbnailGenerator(Build build) : mBuild(build)
{
    if (mBuild == Build::Engine)
        mQueue = std::make_unique<OperationQueue>(1, QStringLiteral("ThumbnailGenerator"));
}

ThumbnailGenerator::~ThumbnailGenerator()
{
    if (mQueue)
        mQueue->cancelAllOperations();
}

bool ThumbnailGenerator::isSupportedFileType(const QString &path)
{
    return supportedExtensions().contains(QFileInfo(path).suffix().toLower());
}

int ThumbnailGenerator::batchSize() const
{
    return mBuild == Build::Engine ? 25 : 450;
}

QString ThumbnailGenerator::listPath() const
{
    if (mBuild == Build::Engine)
        return mDestinationFolder + QStringLiteral("/source.zpthmtxt");
    return mDestinationFolder + QStringLiteral("/source_%1.zpthmtxt").arg(mCounter);
}

void ThumbnailGenerator::saveSourceFilesList(const QString &path)
{
    if (!isSupportedFileType(path))
        return;
    mPending.append(path);
    if (mPending.size() == batchSize())
        writeSourceFilesList();
}

void ThumbnailGenerator::writeSourceFilesList()
{
    if (mPending.isEmpty())
        return;
    PropertyList::write(listPath(), QVariant(mPending));
    ++mCounter;
    mPending.clear();
}

QStringList ThumbnailGenerator::listFiles() const
{
    QStringList lists;
    QDirIterator it(mDestinationFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(kListSuffix) && !it.fileInfo().isSymLink())
            lists.append(path);
    }
    return lists;
}

QSize ThumbnailGenerator::calImageSize(const QByteArray &image)
{
    QBuffer buffer;
    buffer.setData(image);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    return size.isValid() ? size : QSize(0, 0);
}

QString ThumbnailGenerator::createDestinationHeirarchy(const QString &imagePath) const
{
    const QStringList parts = imagePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = mDestinationFolder;
    QDir dir;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (!QFileInfo::exists(current))
            dir.mkdir(current);
        current += QLatin1Char('/') + parts.at(i);
    }
    dir.mkdir(current);
    return current + QLatin1Char('/');
}

bool ThumbnailGenerator::cropImage(const QByteArray &image, const QSize &imageSize, const QSizeF &size,
                                   const QString &output)
{
    const int w = imageSize.width();
    const int h = imageSize.height();
    if (w == h)
        return false;
    const int m = qMin(w, h);
    if (size.width() > m)
        return false;
    // Cropped around the centre, as the image tool does; the result goes on as JPEG like its output.
    const QImage source = decode(image);
    const QImage square = source.copy((source.width() - m) / 2, (source.height() - m) / 2, m, m);
    writeJpeg(square, 100, output);
    return true;
}

bool ThumbnailGenerator::scaleImage(const QByteArray &image, const QSize &imageSize, const QSizeF &size,
                                    int quality, const QString &output)
{
    QImage source = decode(image);
    if (size.width() < imageSize.width() || size.height() < imageSize.height())
        source = source.scaled(qMax(1, int(size.width())), qMax(1, int(size.height())), Qt::KeepAspectRatio,
                               Qt::SmoothTransformation);
    writeJpeg(source, quality, output);
    return true;
}

void ThumbnailGenerator::renderImage(const QString &path)
{
    const QByteArray bytes = mReader ? mReader(path) : ImageProperties::readImage(path);
    const QSize size = calImageSize(bytes);
    const QString folder = createDestinationHeirarchy(path);
    const QString name = QFileInfo(path).fileName();

    scaleImage(bytes, size, mSize1, 62, folder + name + QStringLiteral("_THINT"));

    const struct {
        QSizeF size;
        int quality;
        QString suffix;
    } squares[] = {{mSize2, 62, QStringLiteral("_THSML")}, {mSize3, 80, QStringLiteral("_THTIN")}};
    for (const auto &rendition : squares) {
        const QString output = folder + name + rendition.suffix;
        if (cropImage(bytes, size, rendition.size, output)) {
            QFile cropped(output);
            const QByteArray square = cropped.open(QIODevice::ReadOnly) ? cropped.readAll() : QByteArray();
            const int m = qMin(size.width(), size.height());
            scaleImage(square, QSize(m, m), rendition.size, rendition.quality, output);
        } else {
            scaleImage(bytes, size, rendition.size, rendition.quality, output);
        }
    }
}

bool ThumbnailGenerator::renderList(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return false;
        renderImage(path);
        if (mBuild == Build::Application)
            QThread::sleep(5);
    }
    return true;
}

void ThumbnailGenerator::generateThumbnails()
{
    std::thread([this] { generateThumbnailsSync(); }).detach();
}

void ThumbnailGenerator::generateThumbnailsSync()
{
    if (mDelegate)
        mDelegate->didThumbnailGeneratorStarted(this);
    bool success = true;
    if (mBuild == Build::Engine) {
        const QString list = listPath();
        const QStringList paths = PropertyList::read(list).toStringList();
        success = renderList(paths);
        QFile::remove(list);
    } else {
        writeSourceFilesList();
        for (const QString &list : listFiles()) {
            if (renderList(PropertyList::read(list).toStringList()))
                QFile::remove(list);
            else
                success = false;
        }
    }
    report(success);
}

void ThumbnailGenerator::report(bool success)
{
    ThumbnailGeneratorDelegate *delegate = mDelegate;
    if (!delegate)
        return;
    auto call = [this, delegate, success] {
        if (success)
            delegate->didThumbnailGeneratorFinished(this);
        else
            delegate->didThumbnailGenerationFailed(this);
    };
    if (mQueue) {
        mQueue->addOperation(call);
    } else if (QCoreApplication *app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, call, Qt::QueuedConnection);
    } else {
        call();
    }
}

bool ThumbnailGenerator::regenarateThumbnailSetWith(const QList<QPair<QString, QString>> &renames)
{
    for (const QString &list : listFiles()) {
        const QStringList entries = PropertyList::read(list).toStringList();
        QStringList resolved;
        for (const QString &raw : entries) {
            const QString entry = StandardPath::standardize(raw);
            QString found;
            if (!renames.isEmpty() && QFileInfo::exists(entry))
                found = entry;
            for (qsizetype i = 0; found.isEmpty() && i < renames.size(); ++i) {
                const QString from = StandardPath::standardize(renames.at(i).first);
                const QString to = StandardPath::standardize(renames.at(i).second);
                if (!entry.startsWith(from))
                    continue;
                const QString candidate = QString(entry).replace(from, to);
                if (QFileInfo::exists(candidate))
                    found = candidate;
            }
            if (found.isEmpty())
                return false;
            resolved.append(found);
        }
        if (!resolved.isEmpty())
            PropertyList::write(list, QVariant(resolved));
    }
    return true;
}
