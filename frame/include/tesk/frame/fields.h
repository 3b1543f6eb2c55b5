// Text fields that show a value the user cannot change.
#pragma once

class QLineEdit;

// Makes field read-only with the platform's read-only look: its background takes the
// window's colour, as a read-only edit control is drawn, so that it does not look like a
// field that takes input. The text stays selectable and copyable.
void SetReadOnlyLook(QLineEdit* field);
