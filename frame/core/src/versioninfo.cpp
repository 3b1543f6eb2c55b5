// Reader of the version block compiled into the program.
#include "tesk/frame/versioninfo.h"

#include <QByteArrayList>
#include <QFile>

#include "tesk/frame/texts.h"

namespace {

QByteArray ProgramBlock() {
    const QString set = ProgramTextSet();
    if (set.isEmpty())
        return QByteArray();
    QFile file(QStringLiteral(":/tesk/version/%1/version.tsv").arg(set));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TableName(std::uint16_t langId, std::uint16_t codePage) {
    return QStringLiteral("%1%2")
        .arg(langId, 4, 16, QLatin1Char('0'))
        .arg(codePage, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

CVersionInfo::CVersionInfo() : CVersionInfo(ProgramBlock()) {}

CVersionInfo::CVersionInfo(const QByteArray& block) {
    for (const QByteArray& line : block.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3 || f[0].isEmpty() || f[1].isEmpty())
            continue;
        m_values.insert(QString::fromLatin1(f[0]).toUpper() + QLatin1Char('\\') +
                            QString::fromUtf8(f[1]),
                        QString::fromUtf8(f[2]));
    }
}

CVersionInfo::~CVersionInfo() = default;

QString CVersionInfo::QueryValue(std::uint16_t langId, std::uint16_t codePage,
                                 const QString& name) const {
    return m_values.value(TableName(langId, codePage) + QLatin1Char('\\') + name);
}

QString CVersionInfo::ReformatVersion(const QString& text) {
    // Four decimal numbers in ASCII digits, each but the last directly followed by the comma
    // and each allowed ASCII blanks (space, tab, line feed, VT, form feed, carriage return)
    // before it; whatever follows the fourth number is not looked at. Read by hand: a
    // regular expression costs its compilation at every start of a program that shows it.
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const QStringView view(text);
    const qsizetype n = view.size();
    qsizetype i = 0;
    QString out;
    for (int k = 0; k < 4; ++k) {
        while (i < n && blank(view[i]))
            ++i;
        const qsizetype begin = i;
        if (i < n && (view[i] == u'+' || view[i] == u'-'))
            ++i;
        const qsizetype digits = i;
        while (i < n && digit(view[i]))
            ++i;
        if (i == digits || (k < 3 && (i == n || view[i] != u',')))
            return text;
        bool ok = false;
        const int v = view.sliced(begin, i - begin).toInt(&ok);
        if (!ok)
            return text;
        if (k > 0)
            out += QLatin1Char('.');
        out += QString::number(v);
        ++i; // the comma
    }
    return out;
}
