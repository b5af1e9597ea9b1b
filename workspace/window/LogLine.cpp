#include "workspace/window/LogLine.h"

#include <algorithm>

namespace {

bool IsBlankOrControl(QChar c) {
    return c.unicode() <= 0x20;
}

QString Hex(const char* prefix, char16_t code, int digits) {
    return QLatin1String(prefix) +
           QStringLiteral("%1").arg(uint(code), digits, 16, QLatin1Char('0'));
}

// The characters shown for the code units at `at` (one, or a surrogate pair); `size` tells
// how many were taken.
QString Shown(const QString& text, qsizetype at, qsizetype& size) {
    const char16_t c = text[at].unicode();
    size = 1;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
        size = 2;
        return text.mid(at, 2);
    }
    switch (c) {
    case u'\t':
        return QStringLiteral("\\t");
    case u'\r':
        return QStringLiteral("\\r");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\\':
        return QStringLiteral("\\\\");
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        return Hex("\\x", c, 2);
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
        return Hex("\\u", c, 4);
    return QString(QChar(c));
}

// Length of the escapes written for text[from..]: only counted, for the note of a cut line.
qsizetype ShownLength(const QString& text, qsizetype from, qsizetype to) {
    qsizetype length = 0;
    for (qsizetype at = from; at < to;) {
        const char16_t c = text[at].unicode();
        if (c < 0x20 || c == 0x7F)
            length += c == u'\t' || c == u'\r' || c == u'\n' ? 2 : 4;
        else if (c == u'\\')
            length += 2;
        else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            length += 6;
        else
            length += 1;
        ++at;
    }
    return length;
}

} // namespace

QString LogLineText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;

    QString shown;
    shown.reserve(std::min(last - first, LogLineMaxChars) + 32);
    qsizetype at = first;
    while (at < last) {
        qsizetype size = 0;
        const QString piece = Shown(text, at, size);
        if (shown.size() + piece.size() > LogLineMaxChars)
            break;
        shown += piece;
        at += size;
    }
    if (at == last)
        return shown;
    const qsizetype whole = shown.size() + ShownLength(text, at, last);
    return shown + QStringLiteral("… (%1 caracteres)").arg(whole);
}
