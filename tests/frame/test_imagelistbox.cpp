// The image list box: its hidden item records, searches by data, item height and
// drawing (images, gray text when disabled, no highlight then).
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QListWidget>
#include <QPaintEvent>
#include <QPalette>
#include <QPixmapCache>
#include <QRegion>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "frame_test.h"
#include "tesk/frame/imagelist.h"
#include "tesk/frame/imagelistbox.h"

namespace {

const QColor kBase(255, 255, 255), kHighlight(0, 0, 255), kText(0, 0, 0), kHighText(255, 255, 0);

class ImageListBox : public ::testing::Test {
protected:
    ImageListBox() : m_owned((FrameTestApp(), std::make_unique<CImageListBox>())) {}
    void SetUp() override {
        m_images =
            CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap), kCheckBoxImageWidth);
        QPalette pal;
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            pal.setColor(g, QPalette::Base, kBase);
            pal.setColor(g, QPalette::Highlight, kHighlight);
            pal.setColor(g, QPalette::Text, kText);
            pal.setColor(g, QPalette::HighlightedText, kHighText);
        }
        m_box.setPalette(pal);
        QFont font = m_box.font();
        font.setStyleStrategy(QFont::NoAntialias); // text pixels in exactly the pen colour
        m_box.setFont(font);
        m_box.setFrameShape(QFrame::NoFrame);
        m_box.resize(200, 120);
    }

    QImage Render() {
        return m_box.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Colours found inside rect of img.
    static QSet<QRgb> Colours(const QImage& img, const QRect& rect) {
        QSet<QRgb> set;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                set.insert(img.pixel(x, y) & 0xFFFFFF);
        return set;
    }

    CImageList m_images;
    std::unique_ptr<CImageListBox> m_owned;
    CImageListBox& m_box = *m_owned;
};

// Whether an image plugin has been loaded into this process.
bool ImagePluginLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// The group box's frame image read ahead: the style finds it in the cache, no image plugin is
// loaded for it, and the box looks as it does when the style reads the image itself.
TEST(ImageList, StyleImagesReadAheadAreTheOnesTheStyleLooksFor) {
    FrameTestApp();
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        GTEST_SKIP() << "the style reads no image by name";
    ASSERT_FALSE(ImagePluginLoaded());
    QGroupBox box(QStringLiteral("Group"));
    box.resize(120, 80);
    PreloadStyleImages();
    const QImage ahead = box.grab().toImage();
    EXPECT_FALSE(ImagePluginLoaded());

    QPixmapCache::clear();
    const QImage itself = box.grab().toImage();
    EXPECT_EQ(ahead, itself);
    const QString path =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    QPixmap cached;
    EXPECT_TRUE(QPixmapCache::find(StyleImageCacheKey(path), &cached))
        << "the style's own load is cached under another key";
}

TEST(ImageList, CutsTheBitmapInto14PixelImages) {
    FrameTestApp();
    const CImageList four =
        CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap), kCheckBoxImageWidth);
    EXPECT_EQ(four.Count(), 4);
    EXPECT_EQ(four.ImageSize(), QSize(14, 14));
    EXPECT_EQ(
        CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap2), kCheckBoxImageWidth).Count(),
        2);
    EXPECT_TRUE(CImageList::FromBitmap(QStringLiteral(":/no/such.png"), 14).IsEmpty());
    EXPECT_TRUE(four.Image(4).isNull());
    // Gray box (0, 1) versus white box (2, 3); tick (0, 2) versus empty (1, 3).
    const auto at = [&](int i, int x, int y) {
        return QColor(four.Image(i).toImage().pixel(x, y));
    };
    EXPECT_EQ(at(1, 6, 6), QColor(192, 192, 192));
    EXPECT_EQ(at(3, 6, 6), QColor(255, 255, 255));
    EXPECT_EQ(at(0, 5, 9), QColor(0, 0, 0));
    EXPECT_EQ(at(2, 5, 9), QColor(0, 0, 0));
}

TEST_F(ImageListBox, ItemRecordsAndTheirErrors) {
    EXPECT_EQ(m_box.AddString(QStringLiteral("alpha")), 0);
    EXPECT_EQ(m_box.AddString(QStringLiteral("beta")), 1);
    // Never given data or image: data 0, no image.
    EXPECT_EQ(m_box.GetItemData(0), 0);
    EXPECT_EQ(m_box.GetItemImage(0), -1);
    // Out of range: the list's error value, nothing changes.
    EXPECT_EQ(m_box.GetItemData(2), CImageListBox::kError);
    EXPECT_EQ(m_box.GetItemData(-1), CImageListBox::kError);
    EXPECT_EQ(m_box.SetItemData(2, 5), CImageListBox::kError);
    EXPECT_EQ(m_box.SetItemImage(2, 1), 0);
    EXPECT_EQ(m_box.SetItemImage(-1, 1), 0);
    EXPECT_EQ(m_box.GetCount(), 2);

    EXPECT_EQ(m_box.SetItemData(1, 0x123456789ull), 0);
    EXPECT_EQ(m_box.GetItemImage(1), -1); // a record made for data has no image
    EXPECT_EQ(m_box.SetItemImage(1, 3), 1);
    EXPECT_EQ(m_box.GetItemData(1), 0x123456789ll); // the image keeps the data
    EXPECT_EQ(m_box.GetItemImage(1), 3);
    EXPECT_EQ(m_box.GetText(1), QStringLiteral("beta"));

    // Records go with their items.
    EXPECT_EQ(m_box.InsertString(0, QStringLiteral("first")), 0);
    EXPECT_EQ(m_box.GetItemData(2), 0x123456789ll);
    EXPECT_EQ(m_box.DeleteString(0), 2);
    EXPECT_EQ(m_box.DeleteString(7), CImageListBox::kError);
    m_box.ResetContent();
    EXPECT_EQ(m_box.GetCount(), 0);
    EXPECT_EQ(m_box.AddString(QStringLiteral("again")), 0);
    EXPECT_EQ(m_box.GetItemData(0), 0);
}

TEST_F(ImageListBox, FindAndSelectByData) {
    const quint64 data[] = {7, 5, 0x100000005ull, 5};
    for (quint64 d : data)
        m_box.SetItemData(m_box.AddItemData(d), d);
    m_box.SetHasStrings(false);
    const struct {
        const char* name;
        int start;
        quint64 value;
        int found;
    } cases[] = {
        {"from the start", -1, 5, 1},
        {"start is inclusive", 1, 5, 1},
        {"later match", 2, 5, 3},
        {"no wrapping", 3, 7, -1},
        {"low 32 bits of the value", -1, 0x700000005ull, 1},
        {"stored high bits must match", -1, 0x100000005ull, 1},
        {"absent", -1, 9, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_box.FindItemData(c.start, c.value), c.found);
    }
    EXPECT_EQ(m_box.SelectItemData(-1, 7), 0);
    EXPECT_EQ(m_box.GetCurSel(), 0);
    EXPECT_EQ(m_box.SelectItemData(-1, 9), -1);
    EXPECT_EQ(m_box.GetCurSel(), 0); // unchanged when not found
}

TEST_F(ImageListBox, FindsTextIgnoringCase) {
    for (const char* t : {"Option A", "option b", "Other"})
        m_box.AddString(QString::fromLatin1(t));
    EXPECT_EQ(m_box.FindString(-1, QStringLiteral("OPTION")), 0);
    EXPECT_EQ(m_box.FindString(0, QStringLiteral("option")), 1); // starts after start
    EXPECT_EQ(m_box.FindStringExact(-1, QStringLiteral("other")), 2);
    EXPECT_EQ(m_box.FindStringExact(-1, QStringLiteral("Oth")), -1);
    EXPECT_EQ(m_box.SelectString(-1, QStringLiteral("oth")), 2);
    EXPECT_EQ(m_box.GetCurSel(), 2);

    // A sorted list reports where the new item landed, and its record follows it.
    CImageListBox sorted;
    sorted.setSortingEnabled(true);
    EXPECT_EQ(sorted.AddString(QStringLiteral("mike")), 0);
    sorted.SetItemData(0, 42);
    EXPECT_EQ(sorted.AddString(QStringLiteral("alice")), 0);
    EXPECT_EQ(sorted.AddString(QStringLiteral("zed")), 2);
    EXPECT_EQ(sorted.GetItemData(1), 42);
}

TEST_F(ImageListBox, ItemHeightNeverBelowTheMinimum) {
    QFont small = m_box.font();
    small.setPixelSize(6);
    m_box.setFont(small);
    const int text = m_box.fontMetrics().height();
    ASSERT_LT(text, 15);
    EXPECT_EQ(m_box.GetMinimumItemHeight(), text); // no image list: at least 1, here the text
    m_box.SetImageList(&m_images);
    EXPECT_EQ(m_box.GetMinimumItemHeight(), 15); // image height + 1 beats the small text
    m_box.SetItemHeight(1);
    EXPECT_EQ(m_box.GetItemHeight(), 15);
    m_box.SetItemHeight(20);
    EXPECT_EQ(m_box.GetItemHeight(), 20);

    QFont big = m_box.font();
    big.setPixelSize(30);
    m_box.setFont(big); // a new font resets the height to the new minimum
    EXPECT_EQ(m_box.GetItemHeight(), m_box.fontMetrics().height());
    EXPECT_GT(m_box.GetItemHeight(), 15);
    m_box.SetHasStrings(false);
    EXPECT_EQ(m_box.GetMinimumItemHeight(), 15); // without strings the text does not count
    m_box.SetImageList(nullptr);
    EXPECT_EQ(m_box.GetMinimumItemHeight(), 1);
}

TEST_F(ImageListBox, DrawsImagesAndSelection) {
    m_box.SetImageList(&m_images);
    m_box.SetItemHeight(20);
    m_box.AddString(QStringLiteral("ticked gray"));
    m_box.AddString(QStringLiteral("no image"));
    m_box.SetItemImage(0, 1); // gray, empty box
    m_box.SetCurSel(1);
    const QImage img = Render();
    const QRect row0 = m_box.visualItemRect(m_box.item(0));
    const QRect row1 = m_box.visualItemRect(m_box.item(1));
    ASSERT_EQ(row0.height(), 20);
    // Image at left + 1, top + (20 - 14) / 2 + 1: box interior at image (6, 6).
    EXPECT_EQ(QColor(img.pixel(row0.left() + 1 + 6, row0.top() + 4 + 6)), QColor(192, 192, 192));
    // The item without image: its image area holds only the selection colour.
    EXPECT_EQ(Colours(img, QRect(row1.left(), row1.top(), 16, row1.height())),
              QSet<QRgb>{kHighlight.rgb() & 0xFFFFFF});
    EXPECT_TRUE(Colours(img, row1).contains(kHighText.rgb() & 0xFFFFFF));
    EXPECT_TRUE(Colours(img, row0).contains(kText.rgb() & 0xFFFFFF));
}

TEST_F(ImageListBox, DisabledListDrawsGrayTextAndNoHighlight) {
    m_box.AddString(QStringLiteral("WWWW one"));
    m_box.AddString(QStringLiteral("WWWW two"));
    m_box.SetCurSel(0);
    m_box.setEnabled(false);
    const QImage img = Render();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QSet<QRgb> seen = Colours(img, m_box.visualItemRect(m_box.item(i)));
        EXPECT_FALSE(seen.contains(kHighlight.rgb() & 0xFFFFFF));
        EXPECT_FALSE(seen.contains(kText.rgb() & 0xFFFFFF));
        EXPECT_TRUE(seen.contains(qRgb(128, 128, 128) & 0xFFFFFF));
    }
}

// Paint events reaching a widget, with the region each asked for.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(ImageListBox, ShownListRepaintsTheItemWhoseImageChanged) {
    m_box.SetImageList(&m_images);
    m_box.SetItemHeight(20);
    for (const char* t : {"one", "two", "three"})
        m_box.SetItemImage(m_box.AddString(QString::fromLatin1(t)), 3); // white, empty
    m_box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_box));
    QTest::qWait(50); // the first paint settles
    PaintSpy spy(m_box.viewport());

    const QRect row1 = m_box.visualItemRect(m_box.item(1));
    const QRect imageArea(row1.left(), row1.top(), kCheckBoxImageWidth + 2, row1.height());
    EXPECT_EQ(m_box.SetItemImage(1, 1), 1); // gray, empty
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.painted.contains(imageArea); }, 5000));
    EXPECT_FALSE(spy.painted.intersects(m_box.visualItemRect(m_box.item(0))));
    const QImage img = Render();
    EXPECT_EQ(QColor(img.pixel(row1.left() + 1 + 6, row1.top() + 4 + 6)), QColor(192, 192, 192));

    // An item added and given its image before the list is laid out again is drawn too.
    spy.painted = QRegion();
    EXPECT_EQ(m_box.SetItemImage(m_box.AddString(QStringLiteral("four")), 1), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return spy.painted.contains(m_box.visualItemRect(m_box.item(3))); }, 5000));
}

TEST_F(ImageListBox, ManyItemsKeepTheirRecordsInEveryWayOfAdding) {
    // Images set while items are still being added to a shown list, in all four ways of
    // adding (the last with its image); every item ends up with its own record and is drawn
    // with its image.
    m_box.SetImageList(&m_images);
    m_box.SetItemHeight(20);
    m_box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_box));
    constexpr int kItems = 3000;
    for (int i = 0; i < kItems; ++i) {
        const QString text = QStringLiteral("item %1").arg(i, 4, 10, QLatin1Char('0'));
        const int way = i % 4;
        const int index = way == 0   ? m_box.AddString(text)
                          : way == 1 ? m_box.InsertString(-1, text)
                          : way == 2 ? m_box.AddItemData(static_cast<quint64>(i))
                                     : m_box.AddString(text, i % 4);
        ASSERT_EQ(index, i);
        if (way != 2) {
            ASSERT_EQ(m_box.SetItemData(index, static_cast<quint64>(i)), 0);
        }
        if (way != 3) {
            ASSERT_EQ(m_box.SetItemImage(index, i % 4), 1);
        }
    }
    ASSERT_EQ(m_box.GetCount(), kItems);
    for (int i = 0; i < kItems; ++i) {
        ASSERT_EQ(m_box.GetItemImage(i), i % 4) << i;
        ASSERT_EQ(m_box.GetItemData(i), i) << i;
    }
    EXPECT_EQ(m_box.FindItemData(-1, kItems - 1), kItems - 1);
    EXPECT_EQ(m_box.FindStringExact(-1, QStringLiteral("item 2999")), 2999);
    QCoreApplication::processEvents();
    const QImage img = Render();
    const QRect row1 = m_box.visualItemRect(m_box.item(1));
    EXPECT_EQ(QColor(img.pixel(row1.left() + 1 + 6, row1.top() + 4 + 6)), QColor(192, 192, 192));
    const QRect row3 = m_box.visualItemRect(m_box.item(3));
    EXPECT_EQ(QColor(img.pixel(row3.left() + 1 + 6, row3.top() + 4 + 6)), QColor(255, 255, 255));
}

TEST_F(ImageListBox, SortedListOrdersLikeAPlainListWidget) {
    // Case, accents, digits, an empty text and Japanese: the box sorts exactly as the
    // list widget itself does, and changing an image or data never moves an item.
    const QStringList texts = {
        QStringLiteral("beta"),         QStringLiteral("Alpha"),        QStringLiteral("alpha"),
        QStringLiteral("\u00e9clair"),  QStringLiteral("eclair"),       QStringLiteral("Zulu"),
        QStringLiteral("item10"),       QStringLiteral("item9"),        QString(),
        QStringLiteral("\u3042\u3044"), QStringLiteral("\u30a2\u30a4"), QStringLiteral("_under"),
        QStringLiteral("BETA"),         QStringLiteral("b\u00e9ta")};
    QListWidget plain;
    plain.setSortingEnabled(true);
    m_box.setSortingEnabled(true);
    for (const QString& t : texts) {
        plain.addItem(t);
        // Every other item is added with its image: it travels with the item to its place.
        const bool withImage = plain.count() % 2 == 0;
        const int image = static_cast<int>(t.size() % 4);
        const int index = withImage ? m_box.AddString(t, image) : m_box.AddString(t);
        ASSERT_EQ(m_box.GetText(index), t);
        m_box.SetItemData(index, static_cast<quint64>(t.size()));
        if (!withImage)
            m_box.SetItemImage(index, image);
    }
    // A text item inserted at a given place still lands in its sorted place.
    plain.addItem(QStringLiteral("gamma"));
    const int gamma = m_box.InsertString(0, QStringLiteral("gamma"));
    EXPECT_EQ(m_box.GetText(gamma), QStringLiteral("gamma"));

    ASSERT_EQ(m_box.GetCount(), plain.count());
    for (int i = 0; i < plain.count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_box.GetText(i), plain.item(i)->text());
        if (m_box.GetText(i) != QStringLiteral("gamma")) {
            EXPECT_EQ(m_box.GetItemData(i), m_box.GetText(i).size());
            EXPECT_EQ(m_box.GetItemImage(i), m_box.GetText(i).size() % 4);
        }
    }
}

TEST_F(ImageListBox, ItemsAddedThroughTheListWidgetOrCopiedHaveRecordsToo) {
    m_box.SetImageList(&m_images);
    m_box.SetItemHeight(20);
    m_box.addItem(QStringLiteral("plain"));
    new QListWidgetItem(QStringLiteral("also plain"), &m_box);
    EXPECT_EQ(m_box.GetItemData(0), 0);
    EXPECT_EQ(m_box.GetItemImage(0), -1);
    EXPECT_EQ(m_box.SetItemData(1, 9), 0);
    EXPECT_EQ(m_box.GetItemImage(1), -1);
    EXPECT_EQ(m_box.SetItemImage(1, 1), 1);
    EXPECT_EQ(m_box.GetItemData(1), 9);
    EXPECT_EQ(m_box.GetItemImage(1), 1);
    EXPECT_EQ(m_box.FindItemData(-1, 9), 1);
    // A copy of one of the box's own items keeps its record.
    m_box.SetItemData(m_box.AddString(QStringLiteral("own")), 5);
    m_box.SetItemImage(2, 2);
    m_box.addItem(m_box.item(2)->clone());
    EXPECT_EQ(m_box.GetText(3), QStringLiteral("own"));
    EXPECT_EQ(m_box.GetItemData(3), 5);
    EXPECT_EQ(m_box.GetItemImage(3), 2);
    const QRect row1 = m_box.visualItemRect(m_box.item(1));
    const QImage img = Render();
    EXPECT_EQ(QColor(img.pixel(row1.left() + 1 + 6, row1.top() + 4 + 6)), QColor(192, 192, 192));
}

} // namespace
