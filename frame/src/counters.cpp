// Seat counter groups.
#include "tesk/frame/counters.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "tesk/frame/fields.h"

// Field i carries the name fieldNames[i]. The slashes are not stored in m_fields, so they don't
// shift the numbering: three names in the slashed style give five widgets in the row but the
// indexes 0 to 2.
CCounterGroup::CCounterGroup(const QString& title, const QString& groupName,
                             const QStringList& fieldNames, Style style, QWidget* parent)
    : QGroupBox(title, parent), m_style(style) {
    setObjectName(groupName);
    auto* row = new QHBoxLayout(this);
    const QFontMetrics metrics(font());
    if (style == Style::kSlashedLabels)
        row->setSpacing(2);
    for (int i = 0; i < fieldNames.size(); ++i) {
        if (style == Style::kSlashedLabels) {
            if (i)
                row->addWidget(new QLabel(QStringLiteral("/"), this));
            auto* label = new QLabel(this);
            label->setObjectName(fieldNames[i]);
            label->setAlignment(Qt::AlignCenter);
            // Room for five digits, so that the row does not move as the numbers change.
            label->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("00000")));
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            row->addWidget(label);
            m_fields.append(label);
        } else {
            auto* field = new QLineEdit(this);
            field->setObjectName(fieldNames[i]);
            SetReadOnlyLook(field);
            // The field only displays a number, so Tab and clicks pass it by.
            field->setFocusPolicy(Qt::NoFocus);
            field->setAlignment(Qt::AlignRight);
            field->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("999999")) + 12);
            row->addWidget(field);
            m_fields.append(field);
        }
    }
    // The stretch takes up the spare width, which keeps the fields packed together at the start of
    // the row.
    row->addStretch(1);
}

CCounterGroup::~CCounterGroup() = default;

// The widget's real type decides how it is written, not m_style. An index outside the fields
// yields a null widget, both casts then fail and nothing happens.
void CCounterGroup::SetText(int index, const QString& text) {
    QWidget* w = m_fields.value(index);
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* field = qobject_cast<QLineEdit*>(w))
        field->setText(text);
}

QString CCounterGroup::text(int index) const {
    QWidget* w = m_fields.value(index);
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* field = qobject_cast<QLineEdit*>(w))
        return field->text();
    return QString();
}

void CCounterGroup::Clear() {
    for (int i = 0; i < count(); ++i)
        SetText(i, QString());
}

// Fills the fields from the first one on. With three fields, the values 5 and 2 show "5", "2" and
// a blank; a fourth value would be dropped by SetText.
void CCounterGroup::Show(std::initializer_list<unsigned> values) {
    int i = 0;
    for (unsigned v : values)
        SetText(i++, QString::number(v));
    // Continues where the values ended, so no number from an earlier call stays visible.
    for (; i < count(); ++i)
        SetText(i, QString());
}
