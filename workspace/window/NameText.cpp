/*
 * Makes names fit to display in two steps: control characters become visible escapes, then a name
 * that still has right-to-left characters is wrapped in isolate marks. IsNameControl decides what
 * is escaped for both EscapedName and IsolatedName, so the two agree. IsDirectionControl also
 * serves the log's escaping.
 */
#include "workspace/window/NameText.h"

namespace {

constexpr char16_t FirstStrongIsolate = 0x2068;
constexpr char16_t PopDirectionalIsolate = 0x2069;

bool IsRightToLeft(QChar::Direction direction) {
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

} // namespace

bool IsDirectionControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool IsNameControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsDirectionControl(c);
}

QString EscapedName(const QString& name) {
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (!IsNameControl(code)) {
            escaped += c;
            continue;
        }
        const QString digits = QString::number(code, 16).toUpper();
        escaped += code < 0x80 ? QStringLiteral("\\x") + digits.rightJustified(2, QLatin1Char('0'))
                               : QStringLiteral("\\u") + digits.rightJustified(4, QLatin1Char('0'));
    }
    return escaped;
}

// Most names need neither: they are handed back without a copy, as a pane paints thousands.
QString IsolatedName(const QString& name) {
    bool controls = false;
    bool rightToLeft = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t code = name[i].unicode();
        // The two halves are joined because the direction belongs to the whole character:
        // right-to-left scripts beyond U+FFFF would be missed by looking at each half.
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        // An escaped mark (U+200F, U+061C) is no longer right-to-left.
        if (code <= 0xFFFF && IsNameControl(static_cast<char16_t>(code)))
            controls = true;
        else
            rightToLeft = rightToLeft || IsRightToLeft(QChar::direction(code));
    }
    const QString escaped = controls ? EscapedName(name) : name;
    // The marks go on after escaping, since EscapedName would turn the closing U+2069 into an
    // escape.
    return rightToLeft ? QChar(FirstStrongIsolate) + escaped + QChar(PopDirectionalIsolate)
                       : escaped;
}
