#pragma once

// What the protocol log shows of one line of text: the server chooses most of it, so it is
// trimmed, its control characters are written as escapes and its length is bounded.

#include <QString>

#include <string>

// Longest text a log line shows; a longer one is cut and says how long it was.
inline constexpr qsizetype LogLineMaxChars = 2000;

// Leading and trailing blanks and control characters removed (reply lines carry their CR LF);
// the control characters left inside written as the command-line driver writes them ("\t",
// "\r", "\n", "\\" for the backslash, "\xHH" for the other ASCII controls, "\u00HH" for the C1
// controls), the line and paragraph separators as "\u2028" and "\u2029", so the text stays
// on one line, and the direction controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) as "\u202e", so a name cannot turn the line around. A byte DecodeLogBytes could
// not decode is written "\xE9". Past LogLineMaxChars characters the rest is replaced by "…" and the
// length of the whole escaped text.
QString LogLineText(const QString& text);

// The text of a line the engine reports (bytes, usually UTF-8): each well-formed UTF-8 sequence
// decoded, and each byte outside one kept as a code that LogLineText writes "\xE9", so
// "CWD /caf\xE9" keeps its last letter, and a line of another encoding shows what it held.
QString DecodeLogBytes(const std::string& bytes);
