// Image list cut from one bitmap.
#include "tesk/frame/imagelist.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmapCache>
#include <QStyle>

// Cuts one bitmap into images of equal width, and puts an image of the Fusion style into
// QPixmapCache before it is asked for. Both ways read through ReadImageFile, which picks the
// decoder by the lower-cased suffix alone, so content of another format gives a null pixmap. A
// null pixmap is never cached, and makes an empty image list.
QPixmap ReadImageFile(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

namespace {

// A value as QPixmap's cache keys write it: its bytes in memory order, each as its low and
// then its high hex digit.
template <typename T> void AppendKeyHex(QString& key, T value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i) {
        // On a little-endian machine a uint of 300 (0x12C) lies as 2C 01 00 00 and adds
        // "c2100000".
        key += QLatin1Char("0123456789abcdef"[bytes[i] & 0xf]);
        key += QLatin1Char("0123456789abcdef"[bytes[i] >> 4]);
    }
}

} // namespace

QString StyleImageCacheKey(const QString& path) {
    const QFileInfo info(path);
    QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
    AppendKeyHex(key, static_cast<uint>(info.lastModified().toSecsSinceEpoch()));
    AppendKeyHex(key, static_cast<quint64>(info.size()));
    AppendKeyHex(key, static_cast<uint>(0)); // the pixel type of a pixmap not yet loaded
    return key;
}

void PreloadStyleImages() {
    QStyle* style = QApplication::style();
    if (!style || style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        return;
    const QString path =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    const QString key = StyleImageCacheKey(path);
    QPixmap found;
    // An entry already under this key is kept, and the file is not decoded again.
    if (QPixmapCache::find(key, &found))
        return;
    const QPixmap image = ReadImageFile(path);
    if (!image.isNull())
        QPixmapCache::insert(key, image);
}

CImageList::CImageList(const QPixmap& bitmap, int imageWidth) {
    // A zero width would keep the loop below from ever advancing.
    if (bitmap.isNull() || imageWidth <= 0)
        return;
    // Only whole images are cut: width 50 with images of 16 gives three, at 0, 16 and 32, and
    // drops the last 2 columns.
    for (int x = 0; x + imageWidth <= bitmap.width(); x += imageWidth)
        m_images.append(bitmap.copy(x, 0, imageWidth, bitmap.height()));
}

CImageList CImageList::FromBitmap(const QString& path, int imageWidth) {
    return CImageList(ReadImageFile(path), imageWidth);
}

QSize CImageList::ImageSize() const {
    return m_images.isEmpty() ? QSize(0, 0) : m_images.first().size();
}

QPixmap CImageList::Image(int index) const {
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QPixmap();
}
