// The result of one teskstat subcommand as a table of typed cells, and its three
// renderings: an aligned text table for people, CSV and JSON for scripts. Outside
// texts (names from the server) are escaped by each rendering so that they can never
// break a line, a field or the JSON document.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace tesk::stat {

enum class Format { kText, kJson, kCsv };

// One value. `value` is the machine form used by CSV and JSON (a fixed word, a code
// text, digits); `display` the form of the text table, in the chosen language (the
// machine form when empty).
struct Cell {
    enum Kind { kNull, kText, kNumber, kBool };
    Kind kind = kNull;
    QString value;
    QString display;
    qint64 number = 0;
    bool flag = false;

    static Cell Text(const QString& value, const QString& display = QString());
    static Cell Number(qint64 number);
    static Cell Bool(bool flag, const QString& display);
    static Cell Null(const QString& display = QString());
    // What the text table shows.
    QString Shown() const;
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

struct Table {
    QString command; // the subcommand
    QList<Field> context;
    QList<Column> columns;
    QList<QList<Cell>> rows; // each row has one cell per column
};

// Columns separated by two blanks, headings first; numbers right-aligned; no trailing
// blanks. Control characters in texts are shown as \xHH.
QByteArray RenderText(const Table& table);
// Heading line of field names, then one line per row, fields quoted where needed
// (comma, quote, line end, leading or trailing blank); null is an empty field.
QByteArray RenderCsv(const Table& table);
// {"command": ..., <context fields>, "items": [{<one object per row>}]}, UTF-8.
QByteArray RenderJson(const Table& table);
QByteArray Render(const Table& table, Format format);

// Building blocks, exposed for tests.
QString JsonQuote(const QString& text); // "..." with every character JSON needs escaped
QString CsvField(const QString& text);  // quoted only when needed
QString TextSafe(const QString& text);  // control characters as \xHH
int DisplayWidth(const QString& text);  // terminal columns (East Asian wide: 2)

} // namespace tesk::stat
