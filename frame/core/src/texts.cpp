// Loader of the numbered texts: indexes the compiled-in tables once per set and decodes a
// text when it is first asked for; later asks get the decoded text (a list of thousands of
// rows asks for the same few texts once a row).
#include "tesk/frame/texts.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <mutex>
#include <optional>

#include "tesk/frame/textescape.h"

namespace {

// One line of a table, as the places of its texts (still escaped) in the table's bytes: the
// English, the Japanese and the cells of the further languages, still joined by their tabs.
struct RawEntry {
    QByteArrayView english;
    QByteArrayView japanese;
    QByteArrayView further;
};

// A loaded set: its table's bytes, and each number's texts in them. A text is decoded when it
// is asked for, so that a start decodes the few texts it shows rather than every text of both
// languages.
struct TextSet {
    QByteArray data;
    QHash<unsigned, RawEntry> entries;
    QList<QByteArray> further; // the codes of the languages after English and Japanese
};

struct TextState {
    bool japanese = false;
    QByteArray language = "en"; // the chosen code, lower case
    QString programSet;
    bool frameLoaded = false;
    bool programLoaded = false;
    TextSet program;
    TextSet frame;
    QHash<unsigned, QString> decoded; // the texts asked for so far, in the chosen language
};

TextState& State() {
    static TextState state;
    return state;
}

// Held by every public entry: a text may be asked for from a worker thread as well.
std::mutex& StateLock() {
    static std::mutex lock;
    return lock;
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

// The codes of a languages line ("# languages: en ja de ...") after en and ja, lower case, in
// *further. False when the line is not one; *bad when it is one but does not begin "en ja" or
// names a language twice.
bool LanguagesLine(QByteArrayView line, QList<QByteArray>* further, bool* bad) {
    const QByteArrayView body = line.sliced(1).trimmed();
    if (!body.startsWith("languages:"))
        return false;
    const QList<QByteArray> codes = body.sliced(10).toByteArray().simplified().toLower().split(' ');
    *bad = codes.size() < 2 || codes[0] != "en" || codes[1] != "ja";
    further->clear();
    for (qsizetype i = 2; i < codes.size() && !*bad; ++i) {
        *bad = codes[i].isEmpty() || codes.indexOf(codes[i]) != i;
        further->append(codes[i]);
    }
    return true;
}

// Reads the lines of a table into *out, each number's texts left escaped, and the further
// languages a languages line before the first text names into *further; a repeated number
// replaces the earlier one. Stops at the first malformed line (false, its number in *badLine).
bool IndexTable(QByteArrayView data, QHash<unsigned, RawEntry>* out, QList<QByteArray>* further,
                int* badLine) {
    further->clear();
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
        if (line.startsWith('#') && out->isEmpty()) {
            bool bad = false;
            if (LanguagesLine(line, further, &bad) && bad) {
                *badLine = lineNo;
                return false;
            }
        }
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
            const qsizetype tab3 = entry.japanese.indexOf('\t');
            if (tab3 >= 0) {
                // Cells of the further languages, at most one for each.
                entry.further = entry.japanese.sliced(tab3 + 1);
                entry.japanese = entry.japanese.first(tab3);
                ok = entry.further.count('\t') < further->size() && ValidEscapes(entry.further);
            }
            ok = ok && ValidEscapes(entry.english) && ValidEscapes(entry.japanese);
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
    IndexTable(out->data, &out->entries, &out->further, &badLine);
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

// The entry of this number, and in *set the set that holds it.
const RawEntry* Find(unsigned id, const TextSet** set = nullptr) {
    EnsureLoaded();
    const TextState& s = State();
    for (const TextSet* in : {&s.program, &s.frame}) {
        auto e = in->entries.constFind(id);
        if (e != in->entries.constEnd()) {
            if (set)
                *set = in;
            return &e.value();
        }
    }
    return nullptr;
}

// The cell of a further language (its place in the set's list) in an entry; empty when the
// line ends before it.
QByteArrayView FurtherCell(const RawEntry& e, qsizetype column) {
    QByteArrayView rest = e.further;
    for (; column > 0; --column) {
        const qsizetype tab = rest.indexOf('\t');
        if (tab < 0)
            return {};
        rest = rest.sliced(tab + 1);
    }
    const qsizetype tab = rest.indexOf('\t');
    return tab < 0 ? rest : rest.first(tab);
}

} // namespace

bool ParseTextTable(const QByteArray& data, QMap<unsigned, TextEntry>* out, QString* error) {
    QHash<unsigned, RawEntry> entries;
    QList<QByteArray> further;
    int badLine = 0;
    const bool ok = IndexTable(data, &entries, &further, &badLine);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        out->insert(it.key(), TextEntry{Decode(it->english), Decode(it->japanese)});
    if (!ok && error)
        *error = QStringLiteral(
                     "line %1: expected NUMBER<TAB>ENGLISH<TAB>JAPANESE (then a cell for each "
                     "further language of the languages line) with valid escapes")
                     .arg(badLine);
    return ok;
}

void SetTextLanguage(bool japanese) {
    SetTextLanguageCode(japanese ? QStringLiteral("ja") : QStringLiteral("en"));
}

void SetTextLanguageCode(const QString& code) {
    const std::lock_guard<std::mutex> lock(StateLock());
    TextState& s = State();
    s.language = code.isEmpty() ? QByteArray("en") : code.toLower().toUtf8();
    s.japanese = s.language == "ja";
    s.decoded.clear();
}

QString TextLanguageCode() {
    const std::lock_guard<std::mutex> lock(StateLock());
    return QString::fromUtf8(State().language);
}

QStringList TextLanguages() {
    const std::lock_guard<std::mutex> lock(StateLock());
    EnsureLoaded();
    const TextState& s = State();
    QStringList codes{QStringLiteral("en"), QStringLiteral("ja")};
    for (const TextSet* set : {&s.program, &s.frame})
        for (const QByteArray& code : set->further)
            if (!codes.contains(QString::fromUtf8(code)))
                codes << QString::fromUtf8(code);
    return codes;
}
bool TextLanguageIsJapanese() {
    const std::lock_guard<std::mutex> lock(StateLock());
    return State().japanese;
}

void SetProgramTextSet(const QString& set) {
    const std::lock_guard<std::mutex> lock(StateLock());
    TextState& s = State();
    s.programSet = set;
    s.programLoaded = false;
    s.decoded.clear();
}

QString ProgramTextSet() {
    const std::lock_guard<std::mutex> lock(StateLock());
    return State().programSet;
}

namespace {

// The text of this number in the chosen language, decoded from its table.
QString DecodeText(unsigned id) {
    const TextSet* set = nullptr;
    const RawEntry* e = Find(id, &set);
    if (!e)
        return QString();
    // An escape stands for at least one byte: an empty field is an empty text.
    const TextState& s = State();
    if (s.japanese) {
        if (!e->japanese.isEmpty())
            return Decode(e->japanese);
    } else if (!e->further.isEmpty()) {
        const qsizetype column = set->further.indexOf(s.language);
        const QByteArrayView cell = column < 0 ? QByteArrayView() : FurtherCell(*e, column);
        if (!cell.isEmpty())
            return Decode(cell);
    }
    return Decode(e->english);
}

} // namespace

QString LoadText(unsigned id) {
    const std::lock_guard<std::mutex> lock(StateLock());
    TextState& s = State();
    const auto known = s.decoded.constFind(id);
    if (known != s.decoded.constEnd())
        return known.value();
    const QString text = DecodeText(id);
    s.decoded.insert(id, text);
    return text;
}

bool HasText(unsigned id) {
    const std::lock_guard<std::mutex> lock(StateLock());
    return Find(id) != nullptr;
}
