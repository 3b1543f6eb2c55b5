// List box with an image before each item's text, drawn by our own delegate.
#include "tesk/frame/imagelistbox.h"

#include <QEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "tesk/frame/imagelist.h"

namespace {

// The hidden item record: image index and the caller's data live in item roles.
constexpr int kImageRole = Qt::UserRole + 100;
constexpr int kDataRole = Qt::UserRole + 101;
const QColor kGrayText(128, 128, 128);

} // namespace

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
        const int h = std::max(minimum, m_box->MeasureItem(index.row(), minimum));
        const int textWidth =
            option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
        const int imageWidth = m_box->m_images ? m_box->m_images->ImageSize().width() + 2 : 0;
        return QSize(imageWidth + textWidth + 4, h);
    }

private:
    CImageListBox* m_box;
};

CImageListBox::CImageListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new CImageListBoxDelegate(this));
    setUniformItemSizes(true);
    m_itemHeight = GetMinimumItemHeight();
}

CImageListBox::~CImageListBox() = default;

void CImageListBox::SetImageList(const CImageList* images) {
    m_images = images;
    doItemsLayout();
    viewport()->update();
}

int CImageListBox::AddString(const QString& text) {
    auto* item = new QListWidgetItem(text);
    addItem(item);
    return row(item);
}

int CImageListBox::InsertString(int index, const QString& text) {
    if (index < -1 || index > count())
        return kError;
    if (index == -1)
        index = count();
    insertItem(index, text);
    return index;
}

int CImageListBox::AddItemData(quint64 data) {
    auto* item = new QListWidgetItem();
    item->setData(kImageRole, -1);
    item->setData(kDataRole, QVariant::fromValue<quint64>(data));
    addItem(item);
    return row(item);
}

int CImageListBox::DeleteString(int index) {
    if (index < 0 || index >= count())
        return kError;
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

qint64 CImageListBox::GetItemData(int index) const {
    const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return kError;
    const QVariant v = it->data(kDataRole);
    return v.isValid() ? static_cast<qint64>(v.value<quint64>()) : 0;
}

int CImageListBox::SetItemData(int index, quint64 data) {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return kError;
    if (!it->data(kImageRole).isValid())
        it->setData(kImageRole, -1);
    it->setData(kDataRole, QVariant::fromValue<quint64>(data));
    return 0;
}

int CImageListBox::SetItemImage(int index, int image) {
    QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return 0;
    it->setData(kImageRole, image);
    QRect area = visualItemRect(it);
    if (m_images)
        area.setWidth(m_images->ImageSize().width() + 2);
    viewport()->update(area);
    return 1;
}

int CImageListBox::GetItemImage(int index) const {
    const QListWidgetItem* it = index >= 0 ? item(index) : nullptr;
    if (!it)
        return -1;
    const QVariant v = it->data(kImageRole);
    return v.isValid() ? v.toInt() : -1;
}

int CImageListBox::FindString(int start, const QString& text) const {
    for (int i = start < 0 ? 0 : start + 1; i < count(); ++i)
        if (item(i)->text().startsWith(text, Qt::CaseInsensitive))
            return i;
    return -1;
}

int CImageListBox::FindStringExact(int start, const QString& text) const {
    for (int i = start < 0 ? 0 : start + 1; i < count(); ++i)
        if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int CImageListBox::SelectString(int start, const QString& text) {
    const int i = FindString(start, text);
    if (i >= 0)
        SetCurSel(i);
    return i;
}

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
    if (selectionMode() == QAbstractItemView::SingleSelection)
        return sel.isEmpty() ? -1 : row(sel.first());
    return currentRow();
}

int CImageListBox::SetCurSel(int index) {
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

int CImageListBox::GetMinimumItemHeight() const {
    const int imageHeight =
        m_images && !m_images->IsEmpty() ? m_images->ImageSize().height() + 1 : 1;
    if (!m_hasStrings)
        return imageHeight;
    return std::max(imageHeight, TextHeight());
}

int CImageListBox::SetItemHeight(int height) {
    m_itemHeight = std::max(height, GetMinimumItemHeight());
    doItemsLayout();
    return 0;
}

QRect CImageListBox::ImagePosition(const QRect&, const QRect& computed) const {
    return computed;
}

int CImageListBox::MeasureItem(int, int proposed) const {
    return proposed;
}

void CImageListBox::changeEvent(QEvent* event) {
    QListWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && m_hasStrings) {
        m_itemHeight = GetMinimumItemHeight();
        doItemsLayout();
    } else if (event->type() == QEvent::EnabledChange) {
        viewport()->update();
    }
}

void CImageListBox::PaintItem(QPainter* painter, const QRect& rect, int index, bool selected,
                              bool focused) const {
    if (index < 0)
        return;
    const bool grayed = !isEnabled();
    const QPalette& pal = palette();
    const QColor background = selected && !grayed ? pal.color(QPalette::Active, QPalette::Highlight)
                                                  : pal.color(QPalette::Active, QPalette::Base);
    QRect textRect = rect;
    if (m_images) {
        const QSize size = m_images->ImageSize();
        QRect area(rect.left(), rect.top(), size.width() + 2, rect.height());
        painter->fillRect(area, background);
        const int top = rect.top() + std::max(0, (rect.height() - size.height()) / 2) + 1;
        const QRect computed(rect.left() + 1, top, size.width(), size.height());
        const int image = GetItemImage(index);
        if (image >= 0) {
            const QPixmap pixmap = m_images->Image(image);
            if (!pixmap.isNull())
                painter->drawPixmap(ImagePosition(area, computed), pixmap);
        }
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
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

int CImageListBox::GetItemHeight() const {
    return std::max(m_itemHeight, GetMinimumItemHeight());
}
