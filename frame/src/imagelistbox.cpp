// List box with an image before each item's text, drawn by our own delegate.
#include "tesk/frame/imagelistbox.h"

#include <QCollator>
#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>

#include "tesk/frame/imagelist.h"

namespace {

// An item added through QListWidget's own calls (not through the box's) keeps its
// record in these roles.
constexpr int kImageRole = Qt::UserRole + 100;
constexpr int kDataRole = Qt::UserRole + 101;
const QColor kGrayText(128, 128, 128);

// The collation by which a sorted list widget orders its texts (QString::localeAwareCompare:
// a default QCollator of the default locale), kept with a generation number that changes
// whenever the default locale does.
struct Collation {
    QLocale locale;
    QCollator collator;
    quint32 generation = 0;
};

// Returns the one shared collation, rebuilt when the default locale has changed. The first call
// always builds it and moves the generation from 0 to 1, so an item's cache, which starts at 0,
// cannot pass for current.
Collation& CurrentCollation() {
    static Collation collation;
    const QLocale current;
    if (collation.generation == 0 || current != collation.locale) {
        collation.locale = current;
        // A default collator takes its locale when it is constructed, so a new one is needed after
        // a change.
        collation.collator = QCollator();
        ++collation.generation;
    }
    return collation;
}

// Set while the box inserts into a sorted list: its items then compare their cached
// texts with this collation. Any other comparison (a sort the list widget starts itself)
// uses the inherited one.
const Collation* g_insertCollation = nullptr;

// Scope guard that must live across the addItem or insertItem call, because the list widget
// searches for the sorted place inside it. An unsorted list leaves the pointer null. Guards must
// not be nested: the destructor sets null, not the earlier value.
class SortedInsertion {
public:
    explicit SortedInsertion(const QListWidget& list) {
        if (list.isSortingEnabled())
            g_insertCollation = &CurrentCollation();
    }
    ~SortedInsertion() { g_insertCollation = nullptr; }
    SortedInsertion(const SortedInsertion&) = delete;
    SortedInsertion& operator=(const SortedInsertion&) = delete;
};

} // namespace

// The items the box makes carry their record in plain fields: setting an image or data
// is a store, not a model change (which would re-sort a sorted list and notify every view).
class CImageListBoxItem : public QListWidgetItem {
public:
    // The item type by which the box knows its own items.
    static constexpr int kType = QListWidgetItem::UserType + 0x1B0C;

    explicit CImageListBoxItem(const QString& text) : QListWidgetItem(text, nullptr, kType) {}
    CImageListBoxItem() : QListWidgetItem(nullptr, kType) {}
    // The assignment brings over the base item's data and flags along with the image index, the
    // item data and the cached sort entry.
    QListWidgetItem* clone() const override {
        auto* copy = new CImageListBoxItem(); // a copy constructed item would lose the type
        *copy = *this;
        return copy;
    }

    // A new text makes the cached sort entry stale. Generation 0 matches no built collation, so
    // the next Entry() call reads the text again.
    void setData(int role, const QVariant& value) override {
        QListWidgetItem::setData(role, value);
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            m_sort.generation = 0;
    }

    // The list widget's own order (localeAwareCompare of the shown texts; an empty text
    // first). While the box inserts, the texts are taken once per item instead of being
    // copied out of their variants at every step of the search.
    bool operator<(const QListWidgetItem& other) const override {
        // The type check is also what permits the static_cast below.
        if (!g_insertCollation || other.type() != kType)
            return QListWidgetItem::operator<(other);
        const auto* theirs = static_cast<const CImageListBoxItem*>(&other);
        // Each reference points into its own item's m_sort, so the second call does not disturb
        // the first.
        const SortEntry& a = Entry(*g_insertCollation);
        const SortEntry& b = theirs->Entry(*g_insertCollation);
        // An item without a text, such as AddItemData makes, is left to the inherited comparison.
        if (!a.isText || !b.isText)
            return QListWidgetItem::operator<(other);
        // An empty text comes before any other, and two empty ones are equal, which keeps the
        // order strict.
        if (a.text.isEmpty() || b.text.isEmpty())
            return QString::compare(a.text, b.text, Qt::CaseSensitive) < 0;
        return g_insertCollation->collator.compare(a.text, b.text) < 0;
    }

    // -1 means no image; PaintItem then leaves the image strip blank.
    int imageIndex = -1;
    quint64 itemData = 0;

private:
    struct SortEntry {
        quint32 generation = 0; // of the collation it was made for; 0: none
        bool isText = false;
        QString text;
    };

    // Refreshes the cached text only when it was made for another generation. Comparisons are
    // const, which is why m_sort is mutable.
    const SortEntry& Entry(const Collation& collation) const {
        if (m_sort.generation != collation.generation) {
            const QVariant shown = data(Qt::DisplayRole);
            m_sort.isText = shown.typeId() == QMetaType::QString;
            m_sort.text = m_sort.isText ? shown.toString() : QString();
            m_sort.generation = collation.generation;
        }
        return m_sort;
    }

    mutable SortEntry m_sort;
};

namespace {

// Returns null for an item of any other type; callers then use the item's roles instead of the
// fields.
CImageListBoxItem* RecordOf(QListWidgetItem* item) {
    return item->type() == CImageListBoxItem::kType ? static_cast<CImageListBoxItem*>(item)
                                                    : nullptr;
}
const CImageListBoxItem* RecordOf(const QListWidgetItem* item) {
    return RecordOf(const_cast<QListWidgetItem*>(item));
}

} // namespace

// Hands painting and measuring back to the box by row number. The box is its QObject parent and so
// deletes it.
class CImageListBoxDelegate : public QStyledItemDelegate {
public:
    explicit CImageListBoxDelegate(CImageListBox* box) : QStyledItemDelegate(box), m_box(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        m_box->PaintItem(painter, option.rect, index.row(),
                         option.state.testFlag(QStyle::State_Selected),
                         option.state.testFlag(QStyle::State_HasFocus));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int minimum = m_box->GetItemHeight();
        // MeasureItem may raise the row above the common height but not lower it.
        const int h = std::max(minimum, m_box->MeasureItem(index.row(), minimum));
        const int textWidth =
            option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        const int imageWidth = m_box->m_images ? m_box->m_images->ImageSize().width() + 2 : 0;
        // With images 16 wide and a text of 50 pixels the width is 18 + 50 + 4 = 72; without an
        // image list it is 54.
        return QSize(imageWidth + textWidth + 4, h);
    }

private:
    CImageListBox* m_box;
};

CImageListBox::CImageListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CImageListBoxDelegate(this));
    // Lets the view use one item's size for all of them, so row heights that differ by index
    // cannot be relied on.
    setUniformItemSizes(true);
    m_itemHeight = GetMinimumItemHeight();
}

CImageListBox::~CImageListBox() = default;

// Keeps only the pointer, so the list must stay alive while it is set here; null means no images.
// m_itemHeight is left alone, since GetItemHeight raises it to the new minimum when asked.
void CImageListBox::SetImageList(const CImageList* images) {
    m_images = images;
    doItemsLayout();
    viewport()->update();
}

int CImageListBox::AddString(const QString& text) {
    return AddString(text, -1);
}

int CImageListBox::AddString(const QString& text, int image) {
    auto* item = new CImageListBoxItem(text);
    // Set before the item joins the list, so the first paint already finds the image.
    item->imageIndex = image;
    const SortedInsertion sorted(*this);
    addItem(item);
    return row(item);
}

// Valid positions are 0 to count(), with -1 for the end: a list of three accepts -1 to 3 and
// answers kError to the rest.
int CImageListBox::InsertString(int index, const QString& text) {
    if (index < -1 || index > count())
        return kError;
    if (index == -1)
        index = count();
    auto* item = new CImageListBoxItem(text);
    const SortedInsertion sorted(*this);
    insertItem(index, item);
    return row(item); // a sorted list puts it in its place
}

// Needs no SortedInsertion: the item has no text, so its comparisons would go to the inherited
// order anyway.
int CImageListBox::AddItemData(quint64 data) {
    auto* item = new CImageListBoxItem();
    item->itemData = data;
    addItem(item);
    return row(item);
}

int CImageListBox::DeleteString(int index) {
    if (index < 0 || index >= count())
        return kError;
    // takeItem() gives up ownership, so the item has to be deleted here. The result is the number
    // of items left.
    delete takeItem(index);
    return count();
}

void CImageListBox::ResetContent() {
    clear();
}

int CImageListBox::GetCount() const {
    return count();
}

QString CImageListBox::GetText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

// The value comes back signed, so one with its top bit set reads as negative.
qint64 CImageListBox::GetItemData(int index) const {
    const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return kError;
    if (const CImageListBoxItem* record = RecordOf(it))
        return static_cast<qint64>(record->itemData);
    const QVariant v = it->data(kDataRole);
    return v.isValid() ? static_cast<qint64>(v.value<quint64>()) : 0;
}

int CImageListBox::SetItemData(int index, quint64 data) {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return kError;
    if (CImageListBoxItem* record = RecordOf(it)) {
        record->itemData = data;
        return 0;
    }
    // An item that gets data also gets an explicit -1 for its image, the same answer GetItemImage
    // gives when the role is missing.
    if (!it->data(kImageRole).isValid())
        it->setData(kImageRole, -1);
    it->setData(kDataRole, QVariant::fromValue<quint64>(data));
    return 0;
}

// Returns 1 on success and 0 for a bad index, unlike SetItemData, where 0 means success.
int CImageListBox::SetItemImage(int index, int image) {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return 0;
    if (CImageListBoxItem* record = RecordOf(it))
        record->imageIndex = image;
    else
        it->setData(kImageRole, image);
    // Storing into the record's field notifies no view, so the repaint has to be asked for here.
    RepaintImageArea(it);
    return 1;
}

void CImageListBox::RepaintImageArea(const QListWidgetItem* it) {
    if (!isVisible())
        return; // drawn whole when shown
    // Right after items were added the list is laid out and drawn whole before it is
    // seen: asking for the item's rectangle now would lay the whole list out once per
    // call.
    if (m_layoutPending) {
        viewport()->update();
        return;
    }
    QRect area = visualItemRect(it);
    // Only the strip that PaintItem fills for the image is redrawn; the text beside it has not
    // changed. Without an image list the whole item is.
    if (m_images)
        area.setWidth(m_images->ImageSize().width() + 2);
    viewport()->update(area);
}

// Clears the flag only after the base class has laid the list out, when item rectangles can be
// asked for cheaply again.
void CImageListBox::doItemsLayout() {
    QListWidget::doItemsLayout();
    m_layoutPending = false;
}

void CImageListBox::rowsInserted(const QModelIndex& parent, int start, int end) {
    m_layoutPending = true; // the view lays the list out again later
    QListWidget::rowsInserted(parent, start, end);
}

void CImageListBox::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The rows below are about to move, so rectangles known now are no use to RepaintImageArea.
    m_layoutPending = true;
    QListWidget::rowsAboutToBeRemoved(parent, start, end);
}

int CImageListBox::GetItemImage(int index) const {
    const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return -1;
    if (const CImageListBoxItem* record = RecordOf(it))
        return record->imageIndex;
    const QVariant v = it->data(kImageRole);
    return v.isValid() ? v.toInt() : -1;
}

// The search begins after start (2 begins at row 3) and a negative start begins at row 0. It does
// not wrap round to the top. An empty text matches the first row looked at.
int CImageListBox::FindString(int start, const QString& text) const {
    for (int i = start < 0 ? 0 : start + 1; i < count(); ++i)
        if (item(i)->text().startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Same range as FindString, but the whole text must match, ignoring case.
int CImageListBox::FindStringExact(int start, const QString& text) const {
    for (int i = start < 0 ? 0 : start + 1; i < count(); ++i)
        if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// When nothing matches, the selection stays as it was and -1 is returned.
int CImageListBox::SelectString(int start, const QString& text) {
    const int i = FindString(start, text);
    if (i >= 0)
        SetCurSel(i);
    return i;
}

// Unlike the text searches, this one looks at row start itself. Only the low 32 bits of value
// count: 0x100000005 looks for 5.
int CImageListBox::FindItemData(int start, quint64 value) const {
    const quint64 wanted = value & 0xFFFFFFFFu;
    for (int i = start < 0 ? 0 : start; i < count(); ++i)
        if (static_cast<quint64>(GetItemData(i)) == wanted)
            return i;
    return -1;
}

int CImageListBox::SelectItemData(int start, quint64 value) {
    const int i = FindItemData(start, value);
    if (i >= 0)
        SetCurSel(i);
    return i;
}

int CImageListBox::GetCurSel() const {
    const QList<QListWidgetItem*> sel = selectedItems();
    // A row can be current without being selected, so in single selection the selected item
    // decides; the other modes report the current row.
    if (selectionMode() == QAbstractItemView::SingleSelection)
        return sel.isEmpty() ? -1 : row(sel.first());
    return currentRow();
}

int CImageListBox::SetCurSel(int index) {
    // Any index outside the list clears the selection and the current row. Only -1 counts as a
    // request to do so; other values return kError.
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1, QItemSelectionModel::Clear);
        return index == -1 ? -1 : kError;
    }
    setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    scrollToItem(item(index));
    return index;
}

int CImageListBox::TextHeight() const {
    return fontMetrics().height();
}

// The extra pixel matches the one PaintItem leaves above the image. Images 16 high and a text
// height of 15 give max(17, 15) = 17. Without images the image part is 1, so the height never
// reaches zero.
int CImageListBox::GetMinimumItemHeight() const {
    const int imageHeight =
        m_images && !m_images->IsEmpty() ? m_images->ImageSize().height() + 1 : 1;
    if (!m_hasStrings)
        return imageHeight;
    return std::max(imageHeight, TextHeight());
}

int CImageListBox::SetItemHeight(int height) {
    // A height too small for the image or text is raised, not refused.
    m_itemHeight = std::max(height, GetMinimumItemHeight());
    doItemsLayout();
    return 0;
}

// Gives the rectangle PaintItem draws the pixmap into, here the computed one unchanged.
QRect CImageListBox::ImagePosition(const QRect&, const QRect& computed) const {
    return computed;
}

int CImageListBox::MeasureItem(int, int proposed) const {
    return proposed;
}

void CImageListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_hasStrings) {
        // A font change drops any height given to SetItemHeight and goes back to the minimum for
        // the new font.
        m_itemHeight = GetMinimumItemHeight();
        doItemsLayout();
    } else if (event->type() == QEvent::EnabledChange) {
        // Only colours depend on the enabled state, so no new layout is needed.
        viewport()->update();
    }
}

void CImageListBox::PaintItem(QPainter* painter, const QRect& rect, int index, bool selected,
                              bool focused) const {
    if (index < 0)
        return;
    const bool grayed = !isEnabled();
    const QPalette& pal = palette();
    // The Active group is used throughout, so the colours stay the same when the window loses
    // focus. A disabled box shows no selection.
    const QColor background = selected && !grayed ? pal.color(QPalette::Active, QPalette::Highlight)
                                                  : pal.color(QPalette::Active, QPalette::Base);
    QRect textRect = rect;
    if (m_images) {
        const QSize size = m_images->ImageSize();
        QRect area(rect.left(), rect.top(), size.width() + 2, rect.height());
        painter->fillRect(area, background);
        // Centres the image, one pixel lower: a row of 20 with an image of 16 puts it at 2 + 1 =
        // 3. At the minimum height of 17 it starts at 1 and just fits. The max keeps a taller
        // image from starting above the row.
        const int top = rect.top() + std::max(0, (rect.height() - size.height()) / 2) + 1;
        const QRect computed(rect.left() + 1, top, size.width(), size.height());
        const int image = GetItemImage(index);
        if (image >= 0) {
            const QPixmap pixmap = m_images->Image(image);
            if (!pixmap.isNull())
                painter->drawPixmap(ImagePosition(area, computed), pixmap);
        }
        // QRect::right() is the last column inside, so the text starts one further: with images 16
        // wide the strip covers 0 to 17 and the text rectangle starts at 18.
        textRect.setLeft(area.right() + 1);
    } else {
        painter->fillRect(rect, background);
    }
    DrawItemText(painter, textRect, index, grayed, selected, focused);
}

void CImageListBox::DrawItemText(QPainter* painter, const QRect& rect, int index, bool grayed,
                                 bool selected, bool focused) const {
    const QPalette& pal = palette();
    QColor text = grayed ? kGrayText : pal.color(QPalette::Active, QPalette::Text);
    QColor back = pal.color(QPalette::Active, QPalette::Base);
    if (selected && !grayed) {
        text = pal.color(QPalette::Active, QPalette::HighlightedText);
        back = pal.color(QPalette::Active, QPalette::Highlight);
    }
    // The pen and font set below must not leak into the next item, which is drawn with the same
    // painter.
    painter->save();
    painter->fillRect(rect, back);
    painter->setPen(text);
    painter->setFont(font());
    const int top = rect.top() + std::max(0, (rect.height() - TextHeight()) / 2);
    const QRect r(rect.left() + 1, top, rect.width() - 1, TextHeight());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, GetText(index));
    painter->restore();
    if (focused && !grayed) {
        painter->save();
        QPen pen(
            pal.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        // drawRect() with a thin pen reaches one pixel past the width and height, so the rectangle
        // is shrunk to keep the frame inside the row.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

int CImageListBox::GetItemHeight() const {
    // Takes the minimum again because the image list can change after m_itemHeight was set.
    return std::max(m_itemHeight, GetMinimumItemHeight());
}
