// Text fields that show a value the user cannot change.
#include "tesk/frame/fields.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>

// Makes a line edit read-only with its base in each group's window colour, and averages the width
// of the 52 letters.
void SetReadOnlyLook(QLineEdit* field) {
    field->setReadOnly(true);
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    field->setPalette(palette);
}

int LetterWidth(const QFontMetrics& metrics) {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Adding 26, half of 52, rounds to nearest: 390 pixels give 8, 389 give 7.
    return (metrics.horizontalAdvance(letters) + 26) / 52;
}
