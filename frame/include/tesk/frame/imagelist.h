// An image list: one bitmap cut into images of equal width.
#pragma once

#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

// The check-box bitmaps compiled into the frame (14 x 14 pixel images).
// Four images: 0 gray box with tick, 1 gray box empty, 2 white box with tick,
// 3 white box empty (client manager).
inline constexpr char kCheckBoxBitmap[] = ":/tesk/images/checkboxes.png";
// Two images: 0 box with tick, 1 empty box (user manager).
inline constexpr char kCheckBoxBitmap2[] = ":/tesk/images/checkboxes2.png";
inline constexpr int kCheckBoxImageWidth = 14;

// Reads an image file or resource in the format its name ends with (.png: the reader built
// into Qt) without asking the image plugins about its contents, as QPixmap(path) and
// QIcon(path) do, which loads every plugin; a null pixmap when it cannot be read so.
QPixmap ReadImageFile(const QString& path);

// The images the widget style reads by name while it paints (Fusion's group-box frame), read
// with ReadImageFile into the pixmap cache under the key QPixmap(path) looks for, so that the
// style finds them there instead of loading every image plugin for its first group box. A
// style that reads nothing by name, or a Qt that keys its cache otherwise, is left as it is.
void PreloadStyleImages();
// The cache key QPixmap(path) uses for the file or resource at path.
QString StyleImageCacheKey(const QString& path);

class CImageList {
public:
    CImageList() = default;
    // Cuts bitmap into images imageWidth pixels wide (a partial last piece is dropped).
    CImageList(const QPixmap& bitmap, int imageWidth);
    // Loads the bitmap from a file or resource path; an unreadable file gives an empty list.
    static CImageList FromBitmap(const QString& path, int imageWidth);

    int Count() const { return static_cast<int>(m_images.size()); }
    bool IsEmpty() const { return m_images.isEmpty(); }
    // Size of one image; 0 x 0 for an empty list.
    QSize ImageSize() const;
    // The image at index; a null pixmap outside 0..Count()-1.
    QPixmap Image(int index) const;

private:
    QList<QPixmap> m_images;
};
