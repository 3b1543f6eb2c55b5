// Image list cut from one bitmap.
#include "tesk/frame/imagelist.h"

#include <QFileInfo>
#include <QImageReader>

QPixmap ReadImageFile(const QString& path) {
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

CImageList::CImageList(const QPixmap& bitmap, int imageWidth) {
    if (bitmap.isNull() || imageWidth <= 0)
        return;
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
