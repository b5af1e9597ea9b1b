/*
 * Turns the bytes of a log line into text, and text into one bounded, escaped line. DecodeLogBytes
 * runs first and hides each undecodable byte in a lone low surrogate; LogLineText later recognises
 * that code through Shown and writes it as an escape. Both sides depend on RawByteBase and must
 * change together.
 */
#include "workspace/window/LogLine.h"

#include "engine/FtpCharset.h"
#include "workspace/window/NameText.h"

#include <algorithm>
#include <string_view>

namespace {

// An undecodable byte travels in the text as a lone low surrogate, U+DC00 + byte: no decoded
// text holds one, so it cannot be taken for a character of the line.
constexpr char16_t RawByteBase = 0xDC00;

// Starts at 0x80 because DecodeLogBytes takes lower bytes as ASCII and never codes them this way.
bool IsRawByte(char16_t c) {
    return c >= RawByteBase + 0x80 && c <= RawByteBase + 0xFF;
}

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
    // A pair is taken whole, so a low surrogate inside it is not mistaken for a raw byte further
    // down.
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
    // Doubled, so that a backslash followed by "t" in the text differs from an escaped tab.
    case u'\\':
        return QStringLiteral("\\\\");
    default:
        break;
    }
    if (c < 0x20 || c == 0x7F)
        return Hex("\\x", c, 2);
    if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || IsDirectionControl(c))
        return Hex("\\u", c, 4);
    // 0xDCE9 - 0xDC00 = 0xE9, written "\xE9"; the code is at least 0x80, so there are two digits
    // without padding.
    if (IsRawByte(c))
        return QStringLiteral("\\x") + QString::number(c - RawByteBase, 16).toUpper();
    return QString(QChar(c));
}

// Length of the escapes written for text[from..]: only counted, for the note of a cut line.
qsizetype ShownLength(const QString& text, qsizetype from, qsizetype to) {
    qsizetype length = 0;
    for (qsizetype at = from; at < to;) {
        qsizetype size = 0;
        length += Shown(text, at, size).size();
        at += size;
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
        // The limit counts escaped characters, and a piece goes in whole or not at all: with 1999
        // shown, a tab ("\t", two characters) stops the loop, so no escape or surrogate pair is
        // split.
        if (shown.size() + piece.size() > LogLineMaxChars)
            break;
        shown += piece;
        at += size;
    }
    if (at == last)
        return shown;
    // Counts what is shown plus the escapes of the rest: 2000 shown and 500 left give "… (2500
    // caracteres)". The note itself comes on top of the limit.
    const qsizetype whole = shown.size() + ShownLength(text, at, last);
    return shown + QStringLiteral("… (%1 caracteres)").arg(whole);
}

QString DecodeLogBytes(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        // substr stops at the end of the input, so a sequence cut short there gives a piece
        // smaller than length and falls to the raw byte branch.
        const std::string_view piece = std::string_view(bytes).substr(at, length);
        if (lead < 0x80) {
            text += QChar(lead);
        } else if (piece.size() == length && length > 1 && IsValidUtf8(piece)) {
            text += QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
        } else {
            text += QChar(static_cast<char16_t>(RawByteBase + lead));
            // Only the lead byte is used up; the bytes after it are tried again as leads, so the
            // space in "\xE9 a" survives.
            length = 1;
        }
        at += length;
    }
    return text;
}
