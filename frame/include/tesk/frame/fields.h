// Text fields that show a value the user cannot change.
#pragma once

class QFontMetrics;
class QLineEdit;

// Makes field read-only with the platform's read-only look: its background takes the
// window's colour, as a read-only edit control is drawn, so that it does not look like a
// field that takes input. The text stays selectable and copyable.
void SetReadOnlyLook(QLineEdit* field);

// The mean width of a letter of the Latin alphabet in metrics' font, to size a field or a
// text for so many characters. Unlike QFontMetrics::averageCharWidth it stays a letter's
// width with a font made for Japanese, whose average character is a full-width one.
int LetterWidth(const QFontMetrics& metrics);
