#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class OperationQueue;
class ThumbnailGenerator;

// Told of the start and the end of a generator's pass.
class ThumbnailGeneratorDelegate {
public:
    virtual ~ThumbnailGeneratorDelegate() = default;
    virtual void didThumbnailGeneratorStarted(ThumbnailGenerator *) {}
    virtual void didThumbnailGeneratorFinished(ThumbnailGenerator *) {}
    virtual void didThumbnailGenerationFailed(ThumbnailGenerator *) {}
};

// Turns batches of image files into three small JPEG renditions each ("_THINT", "_THSML",
// "_THTIN"), written into a mirror of each image's folder path below the destination folder. The
// images are decoded with Qt's image classes; the decisions (scale or keep, crop to a square)
// follow the original image tool's rules, so the same renditions come out.
//
// The engine's build keeps one list "source.zpthmtxt" of at most 25 images and reports on a queue
// of its own; the windowed application's build keeps lists "source_N.zpthmtxt" of 450, walks them
// all, goes on after a list with a missing image and reports on the main thread.
class ThumbnailGenerator {
public:
    enum class Build { Engine, Application };
    // Reads an image's bytes; empty when it cannot be read. The engine reads a profile's files
    // with that user's rights through this.
    using SourceReader = std::function<QByteArray(const QString &path)>;

    explicit ThumbnailGenerator(Build build = Build::Engine);
    ~ThumbnailGenerator();
    ThumbnailGenerator(const ThumbnailGenerator &) = delete;
    ThumbnailGenerator &operator=(const ThumbnailGenerator &) = delete;

    void setDelegate(ThumbnailGeneratorDelegate *delegate) { mDelegate = delegate; }
    void setInternediateSize1(const QSizeF &size) { mSize1 = size; }
    void setIntermediateSize2(const QSizeF &size) { mSize2 = size; }
    void setIntermediateSize3(const QSizeF &size) { mSize3 = size; }
    QSizeF intermediateSize1() const { return mSize1; }
    QSizeF intermediateSize2() const { return mSize2; }
    QSizeF intermediateSize3() const { return mSize3; }
    void setDestinationFolder(const QString &folder) { mDestinationFolder = folder; }
    QString destinationFolder() const { return mDestinationFolder; }
    void setSourceReader(SourceReader reader) { mReader = std::move(reader); }
    quint64 listCounter() const { return mCounter; }

    static bool isSupportedFileType(const QString &path);
    // Appends a supported path; a full batch is written as a list at once.
    void saveSourceFilesList(const QString &path);
    // Writes the pending paths as a list, when there are any.
    void writeSourceFilesList();

    // The pass on a detached thread, or on the caller's.
    void generateThumbnails();
    void generateThumbnailsSync();

    // Rewrites the lists after renames (old path -> new path); false leaves the failing list as it
    // was and visits no later one.
    bool regenarateThumbnailSetWith(const QList<QPair<QString, QString>> &renames);

    // The steps of the pass, usable on their own.
    static QSize calImageSize(const QByteArray &image);
    // Makes the image's mirrored folder below the destination; the folder with a trailing "/".
    QString createDestinationHeirarchy(const QString &imagePath) const;
    // Crops the image to a centred square of the shorter side when the rendition is no larger
    // than that side; false when nothing was cropped.
    static bool cropImage(const QByteArray &image, const QSize &imageSize, const QSizeF &size,
                          const QString &output);
    // Writes the image as JPEG with the quality, scaled to fit the size when it is larger.
    static bool scaleImage(const QByteArray &image, const QSize &imageSize, const QSizeF &size, int quality,
                           const QString &output);

private:
    int batchSize() const;
    QString listPath() const;
    QStringList listFiles() const;
    // One list's images; false at the first missing image.
    bool renderList(const QStringList &paths);
    void renderImage(const QString &path);
    void report(bool success);

    Build mBuild;
    QStringList mPending;
    quint64 mCounter = 0;
    QString mDestinationFolder;
    QSizeF mSize1;
    QSizeF mSize2;
    QSizeF mSize3;
    ThumbnailGeneratorDelegate *mDelegate = nullptr;
    SourceReader mReader;
    std::unique_ptr<OperationQueue> mQueue;
};
