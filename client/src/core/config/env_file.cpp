/*
 * Reads key=value text into a map and answers lookups from it. load() checks and decodes the file,
 * then hands the text to parse(), which takes each line in turn: cut the comment, split at the
 * first equals sign, drop "export", work out the value. The map filled so far is passed to each
 * value, so a reference sees only keys defined higher up. File problems are thrown as
 * EnvFileError, while lines without a usable key are skipped.
 */
#include "core/config/env_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace {

// ASCII letters only, so an accented letter ends a name in a reference.
bool isNameStart(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// A "#" starts a comment only when no quote follows it on the line, so a "#" inside a quoted
// value survives while a comment after the closing quote does not.
QString withoutComment(const QString& line) {
    // Without quotes both searches give -1 and the search for "#" starts at 0. In A="x#y" # note,
    // it starts after the closing quote and finds only the second "#".
    const qsizetype lastQuote = std::max(line.lastIndexOf(u'\''), line.lastIndexOf(u'"'));
    const qsizetype hash = line.indexOf(u'#', lastQuote + 1);
    return hash < 0 ? line : line.left(hash);
}

QString withoutExportKeyword(const QString& key) {
    qsizetype start = 0;
    while (start < key.size() && key[start] == u' ') ++start;
    // 7 is the length of "export " with its space; the space keeps a key such as "exporter" whole.
    if (QStringView(key).mid(start).startsWith(u"export ")) return key.mid(start + 7);
    return key;
}

// Index of the quote closing `raw` when it opens with a quote, else -1.
qsizetype closingQuoteIndex(const QString& raw) {
    if (raw.isEmpty() || (raw[0] != u'"' && raw[0] != u'\'')) return -1;
    const QChar quote = raw[0];
    for (qsizetype i = 1; i < raw.size(); ++i) {
        // Only the same kind of quote closes the value, so "it's" in double quotes ends at the
        // second double quote.
        if (raw[i] == quote && raw[i - 1] != u'\\') return i;
    }
    return -1;
}

// Replaces $NAME and ${NAME} by the values read so far; a reference after a backslash stays.
QString interpolate(const QString& value, const QMap<QString, QString>& known) {
    QString out;
    out.reserve(value.size());
    qsizetype i = 0;
    while (i < value.size()) {
        const QChar c = value[i];
        // Looks at the input, not at the output; the backslash itself has already been copied and
        // is taken out at the end.
        const bool escaped = i > 0 && value[i - 1] == u'\\';
        if (c != u'$' || escaped || i + 1 >= value.size()) {
            out += c;
            ++i;
            continue;
        }
        const bool braced = value[i + 1] == u'{';
        const qsizetype nameStart = i + (braced ? 2 : 1);
        qsizetype nameEnd = nameStart;
        if (nameEnd < value.size() && isNameStart(value[nameEnd])) {
            ++nameEnd;
            while (nameEnd < value.size() && isNameChar(value[nameEnd])) ++nameEnd;
        }
        const bool hasName = nameEnd > nameStart;
        const bool closed = !braced || (nameEnd < value.size() && value[nameEnd] == u'}');
        // A dollar without a valid name or with an unclosed brace is plain text: "$5" and "${A"
        // come out unchanged.
        if (!hasName || !closed) {
            out += c;
            ++i;
            continue;
        }
        out += known.value(value.mid(nameStart, nameEnd - nameStart));
        i = braced ? nameEnd + 1 : nameEnd;
    }
    return out.replace(QStringLiteral("\\$"), QStringLiteral("$"));
}

QString valueOf(const QString& raw, const QMap<QString, QString>& known) {
    const qsizetype close = closingQuoteIndex(raw);
    if (close < 0) {
        // Cuts comments that withoutComment() left because a quote follows the "#", as in A=1 #
        // don't.
        const qsizetype hash = raw.indexOf(u'#');
        return interpolate((hash < 0 ? raw : raw.left(hash)).trimmed(), known);
    }
    QString inner = raw.mid(1, close - 1);
    // Single quotes keep the text literal: neither $NAME nor \n is replaced.
    if (raw[0] == u'\'') return inner.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    // Escapes are resolved before references, so a \n sequence that comes in with a referenced
    // value stays as it is.
    inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    inner.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return interpolate(inner, known);
}

}  // namespace

EnvFileError::EnvFileError(Reason reason, const QString& message, QStringList searchedPaths)
    : std::runtime_error(message.toStdString()),
      m_reason(reason),
      m_message(message),
      m_searchedPaths(std::move(searchedPaths)) {}

EnvFile::EnvFile(QMap<QString, QString> values) : m_values(std::move(values)) {}

EnvFile EnvFile::load(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList searched{absolute};
    QFile file(absolute);
    // isFile() is false for a directory too, which is therefore reported as not found.
    if (!QFileInfo(absolute).isFile())
        throw EnvFileError(EnvFileError::Reason::NotFound,
                           QStringLiteral("Could not load .env: file not found. Searched: %1").arg(absolute),
                           searched);
    if (!file.open(QIODevice::ReadOnly))
        throw EnvFileError(EnvFileError::Reason::NotFound,
                           QStringLiteral("Could not load .env: file cannot be read (%1). Searched: %2")
                               .arg(file.errorString(), absolute),
                           searched);
    const QByteArray bytes = file.readAll();
    // Only zero bytes count as empty; a file holding nothing but comments loads as an empty map.
    if (bytes.isEmpty())
        throw EnvFileError(EnvFileError::Reason::Empty,
                           QStringLiteral("Could not load .env: empty file. Searched: %1").arg(absolute),
                           searched);
    QString text = QString::fromUtf8(bytes);
    // Editors on Windows like to start UTF-8 files with a byte order mark; it is not part of the first key.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return parse(text);
}

EnvFile EnvFile::parse(const QString& text) {
    QMap<QString, QString> values;
    const QStringList lines = text.split(u'\n');
    for (const QString& rawLine : lines) {
        // trimmed() also drops the carriage return that Windows line ends leave after the split at
        // "\n".
        const QString line = withoutComment(rawLine).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        if (line.isEmpty() || equals < 0) continue;
        const QString key = withoutExportKeyword(line.left(equals)).trimmed();
        // The first definition of a key wins; later ones are ignored.
        if (key.isEmpty() || values.contains(key)) continue;
        values.insert(key, valueOf(line.mid(equals + 1).trimmed(), values));
    }
    return EnvFile(std::move(values));
}

QString EnvFile::value(const QString& key, const QString& fallback) const {
    return m_values.value(key, fallback);
}

QString EnvFile::pocketBaseUrl() const {
    const QString url = m_values.value(kPocketBaseUrlKey);
    // A key present with an empty value also gets the default here, whereas value() uses its
    // fallback only for an absent key.
    return url.isEmpty() ? kDefaultPocketBaseUrl : url;
}

QString EnvFile::adminEmail() const {
    return m_values.value(kAdminEmailKey);
}

QString EnvFile::adminPassword() const {
    return m_values.value(kAdminPasswordKey);
}
