// Loader of the numbered texts: parses the compiled-in tables once per set.
#include "tesk/frame/texts.h"

#include <QFile>
#include <QHash>
#include <optional>

#include "tesk/frame/textescape.h"

namespace {

struct TextState {
    bool japanese = false;
    QString programSet;
    bool loaded = false;
    QMap<unsigned, TextEntry> program;
    QMap<unsigned, TextEntry> frame;
};

TextState& State() {
    static TextState state;
    return state;
}

QString Unescape(QByteArrayView raw, bool* ok) {
    const std::optional<QByteArray> bytes = UnescapeTableText(raw);
    if (!bytes)
        *ok = false;
    return QString::fromUtf8(bytes.value_or(raw.toByteArray()));
}

QMap<unsigned, TextEntry> LoadSet(const QString& set) {
    QMap<unsigned, TextEntry> table;
    if (set.isEmpty())
        return table;
    QFile file(QStringLiteral(":/tesk/texts/%1/strings.tsv").arg(set));
    if (file.open(QIODevice::ReadOnly))
        ParseTextTable(file.readAll(), &table);
    return table;
}

void EnsureLoaded() {
    TextState& s = State();
    if (s.loaded)
        return;
    s.frame = LoadSet(QStringLiteral("frame"));
    s.program = s.programSet == QLatin1String("frame") ? QMap<unsigned, TextEntry>()
                                                       : LoadSet(s.programSet);
    s.loaded = true;
}

const TextEntry* Find(unsigned id) {
    EnsureLoaded();
    const TextState& s = State();
    auto p = s.program.constFind(id);
    if (p != s.program.constEnd())
        return &p.value();
    auto f = s.frame.constFind(id);
    if (f != s.frame.constEnd())
        return &f.value();
    return nullptr;
}

} // namespace

bool ParseTextTable(const QByteArray& data, QMap<unsigned, TextEntry>* out, QString* error) {
    int lineNo = 0;
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        QByteArrayView line(data.constData() + pos, end - pos);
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
        if (ok)
            id = line.first(tab1).toByteArray().toUInt(&ok);
        TextEntry entry;
        if (ok) {
            QByteArrayView rest = line.sliced(tab1 + 1);
            QByteArrayView japanese = rest.sliced(tab2 + 1);
            ok = !japanese.contains('\t');
            entry.english = Unescape(rest.first(tab2), &ok);
            entry.japanese = Unescape(japanese, &ok);
        }
        if (!ok) {
            if (error)
                *error = QStringLiteral(
                             "line %1: expected NUMBER<TAB>ENGLISH<TAB>JAPANESE with valid escapes")
                             .arg(lineNo);
            return false;
        }
        out->insert(id, entry);
    }
    return true;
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
    s.loaded = false;
}

QString ProgramTextSet() {
    return State().programSet;
}

QString LoadText(unsigned id) {
    const TextEntry* e = Find(id);
    if (!e)
        return QString();
    if (State().japanese && !e->japanese.isEmpty())
        return e->japanese;
    return e->english;
}

bool HasText(unsigned id) {
    return Find(id) != nullptr;
}
