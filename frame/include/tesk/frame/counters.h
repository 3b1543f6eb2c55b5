// The seat counters of the manager pages: a titled group of read-only numbers.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>

class CCounterGroup : public QGroupBox {
    Q_OBJECT
public:
    // How the numbers look: labels separated by "/" ("max / used / available", the client
    // manager) or read-only fields side by side (the user manager).
    enum class Style { kSlashedLabels, kFields };

    // One number per entry of fieldNames, which are the numbers' object names (a QLabel
    // or a QLineEdit by style). The group's object name is groupName. Numbers start empty.
    CCounterGroup(const QString& title, const QString& groupName, const QStringList& fieldNames,
                  Style style, QWidget* parent = nullptr);
    ~CCounterGroup() override;

    // Empties every number.
    void Clear();
    // Shows values in field order as unsigned decimals; fields without a value are emptied.
    void Show(std::initializer_list<unsigned> values);
    int count() const { return static_cast<int>(m_fields.size()); }
    // The text of number index (empty for a bad index).
    QString text(int index) const;

private:
    void SetText(int index, const QString& text);

    Style m_style;
    QList<QWidget*> m_fields;
};
