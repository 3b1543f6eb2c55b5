// Loader of the numbered texts: indexes the compiled-in tables once per set and decodes a
// text when it is asked for.
#include "tesk/frame/texts.h"

#include <QFile>
#include <QHash>
#include <optional>

#include "tesk/frame/textescape.h"

namespace {

// One line of a table, as the places of its two texts (still escaped) in the table's bytes.
struct RawEntry {
    QByteArrayView english;
    QByteArrayView japanese;
};

// A loaded set: its table's bytes, and each number's texts in them. A text is decoded when it
// is asked for, so that a start decodes the few texts it shows rather than every text of both
// languages.
struct TextSet {
    QByteArray data;
    QHash<unsigned, RawEntry> entries;
};

struct TextState {
    bool japanese = false;
    QString programSet;
    bool frameLoaded = false;
    bool programLoaded = false;
    TextSet program;
    TextSet frame;
};

TextState& State() {
    static TextState state;
    return state;
}

// Whether raw holds only the table's escapes (\n, \t, \\), none cut short.
bool ValidEscapes(QByteArrayView raw) {
    for (qsizetype i = raw.indexOf('\\'); i >= 0; i = raw.indexOf('\\', i + 2)) {
        if (i + 1 >= raw.size())
            return false;
        const char c = raw[i + 1];
        if (c != 'n' && c != 't' && c != '\\')
            return false;
    }
    return true;
}

// The text raw stands for; its escapes are valid (ValidEscapes).
QString Decode(QByteArrayView raw) {
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    return QString::fromUtf8(UnescapeTableText(raw).value_or(QByteArray()));
}

// Reads the lines of a table into *out, each number's texts left escaped; a repeated number
// replaces the earlier one. Stops at the first malformed line (false, its number in *badLine).
bool IndexTable(QByteArrayView data, QHash<unsigned, RawEntry>* out, int* badLine) {
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        QByteArrayView line = data.sliced(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype tab1 = line.indexOf('\t');
        const qsizetype tab2 = tab1 < 0 ? -1 : line.sliced(tab1 + 1).indexOf('\t');
        bool ok = tab1 > 0 && tab2 >= 0;
        unsigned id = 0;
        RawEntry entry;
        if (ok)
            id = line.first(tab1).toUInt(&ok);
        if (ok) {
            const QByteArrayView rest = line.sliced(tab1 + 1);
            entry.english = rest.first(tab2);
            entry.japanese = rest.sliced(tab2 + 1);
            ok = !entry.japanese.contains('\t') && ValidEscapes(entry.english) &&
                 ValidEscapes(entry.japanese);
        }
        if (!ok) {
            *badLine = lineNo;
            return false;
        }
        out->insert(id, entry);
    }
    return true;
}

void LoadSet(const QString& set, TextSet* out) {
    *out = TextSet();
    if (set.isEmpty())
        return;
    QFile file(QStringLiteral(":/tesk/texts/%1/strings.tsv").arg(set));
    if (!file.open(QIODevice::ReadOnly))
        return;
    out->data = file.readAll();
    int badLine = 0;
    IndexTable(out->data, &out->entries, &badLine);
}

// The program's set is read again when it is named anew; the frame's set only once.
void EnsureLoaded() {
    TextState& s = State();
    if (!s.frameLoaded) {
        LoadSet(QStringLiteral("frame"), &s.frame);
        s.frameLoaded = true;
    }
    if (!s.programLoaded) {
        LoadSet(s.programSet == QLatin1String("frame") ? QString() : s.programSet, &s.program);
        s.programLoaded = true;
    }
}

const RawEntry* Find(unsigned id) {
    EnsureLoaded();
    const TextState& s = State();
    auto p = s.program.entries.constFind(id);
    if (p != s.program.entries.constEnd())
        return &p.value();
    auto f = s.frame.entries.constFind(id);
    if (f != s.frame.entries.constEnd())
        return &f.value();
    return nullptr;
}

} // namespace

bool ParseTextTable(const QByteArray& data, QMap<unsigned, TextEntry>* out, QString* error) {
    QHash<unsigned, RawEntry> entries;
    int badLine = 0;
    const bool ok = IndexTable(data, &entries, &badLine);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out->insert(it.key(), TextEntry{Decode(it->english), Decode(it->japanese)});
    if (!ok && error)
        *error =
            QStringLiteral("line %1: expected NUMBER<TAB>ENGLISH<TAB>JAPANESE with valid escapes")
                .arg(badLine);
    return ok;
}

void SetTextLanguage(bool japanese) {
    State().japanese = japanese;
}
bool TextLanguageIsJapanese() {
    return State().japanese;
}

void SetProgramTextSet(const QString& set) {
    TextState& s = State();
    s.programSet = set;
    s.programLoaded = false;
}

QString ProgramTextSet() {
    return State().programSet;
}

QString LoadText(unsigned id) {
    const RawEntry* e = Find(id);
    if (!e)
        return QString();
    // An escape stands for at least one byte: an empty field is an empty text.
    if (State().japanese && !e->japanese.isEmpty())
        return Decode(e->japanese);
    return Decode(e->english);
}

bool HasText(unsigned id) {
    return Find(id) != nullptr;
}
