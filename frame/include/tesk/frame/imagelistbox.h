// A list box that draws a small image before each item's text; its item record
// (image index, caller's data) is hidden behind each item.
#pragma once

#include <QListWidget>
#include <QtGlobal>

class CImageList;
class QPainter;

class CImageListBox : public QListWidget {
    Q_OBJECT
public:
    // Error value of the list operations (an index out of range).
    static constexpr int kError = -1;

    explicit CImageListBox(QWidget* parent = nullptr);
    ~CImageListBox() override;

    // Borrows the image list (null: none); it must outlive the list box or be reset.
    void SetImageList(const CImageList* images);
    const CImageList* GetImageList() const { return m_images; }

    // Whether the list stores strings (default true). Without strings the items are
    // pure data: AddItemData adds one, and FindString/SelectString are not used.
    void SetHasStrings(bool hasStrings) { m_hasStrings = hasStrings; }
    bool HasStrings() const { return m_hasStrings; }

    // Adds a text item (at the end, or in sort order when sorting is on); returns its index.
    int AddString(const QString& text);
    // The same with the item's image (-1: none) set before it is added, so that filling a
    // list costs one insertion per item and nothing more.
    int AddString(const QString& text, int image);
    // Inserts at index (-1: the end); returns the index or kError.
    int InsertString(int index, const QString& text);
    // Adds an item whose value is its data (image -1); returns its index.
    int AddItemData(quint64 data);
    // Removes one item; returns the remaining count or kError.
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const;
    QString GetText(int index) const; // empty for a bad index

    // The item's data: kError for a bad index, 0 when none was ever set.
    qint64 GetItemData(int index) const;
    // Sets the item's data; 0 or kError.
    int SetItemData(int index, quint64 data);
    // Sets the image index (-1 draws none) and repaints the image area; 1, or 0 when
    // the item does not exist.
    int SetItemImage(int index, int image);
    // The item's image index; -1 when none or for a bad index.
    int GetItemImage(int index) const;

    // Text search from start + 1 (start -1: from 0) to the end, no wrapping, ignoring
    // case: FindString matches a prefix, FindStringExact the whole text. -1 when not found.
    int FindString(int start, const QString& text) const;
    int FindStringExact(int start, const QString& text) const;
    // FindString, then selects the item found; -1 when not found (selection unchanged).
    int SelectString(int start, const QString& text);
    // Data search from start (start -1: from 0) to the end, no wrapping: the first item
    // whose data equals the low 32 bits of value taken as unsigned. -1 when not found.
    int FindItemData(int start, quint64 value) const;
    // FindItemData, then makes the item found current and selected.
    int SelectItemData(int start, quint64 value);

    // Selection of a single-selection list: index or -1; SetCurSel(-1) clears it.
    int GetCurSel() const;
    int SetCurSel(int index);

    // Image height + 1 (1 without images), or the text height when larger.
    int GetMinimumItemHeight() const;
    // Item height in pixels; requests below the minimum are raised to it. Returns 0.
    int SetItemHeight(int height);
    // Effective item height: the height set, never below the minimum item height.
    int GetItemHeight() const;

    // Lays the list out (the view's own operation); no layout is pending afterwards.
    void doItemsLayout() override;

protected:
    // Where the image is drawn: given the image area and the computed rectangle,
    // returns the computed one by default.
    virtual QRect ImagePosition(const QRect& area, const QRect& computed) const;
    // Draws the text part of item index in rect (which starts after the image area).
    // grayed: the list is disabled; selected: the item is selected.
    virtual void DrawItemText(QPainter* painter, const QRect& rect, int index, bool grayed,
                              bool selected, bool focused) const;
    // Height of item index; proposed is the minimum item height. Default: proposed.
    virtual int MeasureItem(int index, int proposed) const;

    void changeEvent(QEvent* event) override;
    // With doItemsLayout, these keep track of whether the view has a layout pending (rows
    // added or removed since the last one).
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    friend class CImageListBoxDelegate;
    void PaintItem(QPainter* painter, const QRect& rect, int index, bool selected,
                   bool focused) const;
    int TextHeight() const;
    // Invalidates the image area of a shown item (the whole list while a layout is pending).
    void RepaintImageArea(const QListWidgetItem* item);

    const CImageList* m_images = nullptr;
    bool m_hasStrings = true;
    int m_itemHeight = 0;
    bool m_layoutPending = false;
};
