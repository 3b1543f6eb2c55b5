// A group of three seat counters shown as "max / middle / available".
#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QWidget;

namespace mgrc {

// Builds the group titled title with three number labels named <name>0 to <name>2
// and "/" between them; the labels are returned in labels[0..2].
QGroupBox* MakeCounterGroup(QWidget* parent, const QString& title, const QString& name,
                            QLabel* labels[3]);
// Empties the three numbers.
void ClearCounters(QLabel* const labels[3]);
// Shows three numbers, each as an unsigned decimal.
void ShowCounters(QLabel* const labels[3], unsigned first, unsigned second, unsigned third);

} // namespace mgrc
