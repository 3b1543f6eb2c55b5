// The result of one teskstat subcommand as a table of typed cells, and its renderings: an
// aligned text table for people, CSV, JSON and NDJSON for scripts. Outside texts (names from
// the server) are escaped by each rendering so that they can never break a line, a field or
// the JSON document, nor reach a terminal as a control or direction character. The text
// table and CSV are written in the output encoding (names.h), JSON in UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace tesk::stat {

enum class Format { kText, kJson, kCsv, kNdjson };

// One value. `value` is the machine form used by CSV and JSON (a fixed word, a code
// text, digits); `display` the form of the text table, in the chosen language (the
// machine form when empty). A name (NameCell, names.h) holds its escape form in `value`,
// the text JSON carries in `json`, and its bytes in `bytes` when that text does not carry
// them exactly.
struct Cell {
    enum Kind { kNull, kText, kNumber, kBool };
    Kind kind = kNull;
    QString value;
    QString display;
    qint64 number = 0;
    bool flag = false;
    QString json;     // null: value
    QByteArray bytes; // null: none; else JSON adds "<key>_hex" with them in hexadecimal

    static Cell Text(const QString& value, const QString& display = QString());
    static Cell Number(qint64 number);
    static Cell Bool(bool flag, const QString& display);
    static Cell Null(const QString& display = QString());
    // What the text table shows.
    const QString& Shown() const { return display.isEmpty() ? value : display; }
};

struct Column {
    QString key;        // field name of CSV and JSON
    QString heading;    // heading of the text table
    bool right = false; // right-aligned in the text table (numbers)
};

// A named value outside the rows (the application, option or user a listing is about);
// rendered by JSON only.
struct Field {
    QString key;
    Cell cell;
};

// What made a run fail, as the JSON forms carry it beside the message on standard error.
struct Problem {
    QString kind;    // "usage", "refused", "unknown_user", "not_released", "library",
                     // "no_session" or "timeout"
    QString message; // the text written to standard error, without its final line end
    int exitCode = 0;
    int status = 0; // the server's status; 0: none
    int code = 0;   // the library's error code; 0: none
};

struct Table {
    QString command; // the subcommand
    QList<Field> context;
    QList<Column> columns;
    QList<QList<Cell>> rows; // each row has one cell per column
    bool hasItems = true;    // false: a failure before any listing, no "items" in JSON
    bool hasProblem = false;
    Problem problem; // when hasProblem: the "error" object of the JSON forms
};

// Columns separated by two blanks, headings first; numbers right-aligned; no trailing
// blanks. Control and direction characters in texts are shown as TextSafe shows them.
QByteArray RenderText(const Table& table);
// Heading line of field names, then one line per row, fields quoted where needed
// (comma, quote, leading or trailing blank); null is an empty field. Control and direction
// characters are shown as TextSafe shows them, so no field holds a line end.
QByteArray RenderCsv(const Table& table);
// {"command": ..., <context fields>, "items": [{<one object per row>}], "error": {...}},
// indented, UTF-8; "items" only when the table has items, "error" only with a problem.
QByteArray RenderJson(const Table& table);
// One compact JSON object a line: per row the command, the context fields and the row's
// fields; then, with a problem, one line of the command, the context and "error".
QByteArray RenderNdjson(const Table& table);
QByteArray Render(const Table& table, Format format);

// Building blocks, exposed for tests.
// JSON text with DEL, the C1 controls, the line and paragraph separators and the direction
// characters written as \uXXXX escapes (they can stand only inside strings there).
QByteArray JsonSafe(const QByteArray& json);
QString CsvField(const QString& text); // neutralised by TextSafe, quoted only when needed
// Control characters (C0, DEL, C1) as \xHH, the line and paragraph separators and the
// direction characters (marks, embeddings, overrides, isolates) as \uHHHH.
// The text itself (shared, not copied) when it holds none of them.
QString TextSafe(const QString& text);
int DisplayWidth(const QString& text); // terminal columns (East Asian wide: 2)
// The characters TextSafe writes as escapes: C0, DEL and C1 controls; the line and
// paragraph separators and the direction marks, embeddings, overrides and isolates.
bool IsControlChar(char32_t c);
bool IsDirectionOrSeparator(char32_t c);
// Upper-case hexadecimal digits of bytes, two a byte ("4AE9").
QString HexText(QByteArrayView bytes);

} // namespace tesk::stat
