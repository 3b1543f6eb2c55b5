// Reader of the version block compiled into the program.
#include "tesk/frame/versioninfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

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
    // Four decimal numbers, each directly followed by the comma and each allowed blanks
    // before it; whatever follows the fourth number is not looked at.
    static const QRegularExpression four(
        QStringLiteral("^\\s*([+-]?\\d+),\\s*([+-]?\\d+),\\s*([+-]?\\d+),\\s*([+-]?\\d+)"));
    const QRegularExpressionMatch m = four.match(text);
    if (!m.hasMatch())
        return text;
    QStringList parts;
    for (int i = 1; i <= 4; ++i) {
        bool ok = false;
        const int v = m.captured(i).toInt(&ok);
        if (!ok)
            return text;
        parts << QString::number(v);
    }
    return parts.join(QLatin1Char('.'));
}
