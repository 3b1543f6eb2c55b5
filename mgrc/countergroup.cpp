/*
 * Builds a titled row of three numbers and later writes or empties them. MakeCounterGroup fills
 * the caller's labels array, which ClearCounters and ShowCounters use without a check, so it must
 * run first.
 */
#include "countergroup.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace mgrc {

QGroupBox* MakeCounterGroup(QWidget* parent, const QString& title, const QString& name,
                            QLabel* labels[3]) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name + QStringLiteral("Group"));
    auto* row = new QHBoxLayout(group);
    // Room for five digits, so that the row does not move as the numbers change.
    const int width = group->fontMetrics().horizontalAdvance(QStringLiteral("00000"));
    row->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        if (i)
            row->addWidget(new QLabel(QStringLiteral("/"), group));
        // The group owns the label; the pointer in the caller's array is valid only as long as the
        // group lives.
        labels[i] = new QLabel(group);
        labels[i]->setObjectName(name + QString::number(i));
        labels[i]->setAlignment(Qt::AlignCenter);
        labels[i]->setMinimumWidth(width);
        labels[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(labels[i]);
    }
    // The stretch takes the spare width, so the numbers stay together at the start of the row.
    row->addStretch(1);
    return group;
}

void ClearCounters(QLabel* const labels[3]) {
    for (int i = 0; i < 3; ++i)
        labels[i]->clear();
}

void ShowCounters(QLabel* const labels[3], unsigned first, unsigned second, unsigned third) {
    labels[0]->setText(QString::number(first));
    labels[1]->setText(QString::number(second));
    labels[2]->setText(QString::number(third));
}

} // namespace mgrc
