#pragma once

// What the protocol log shows of one line of text: the server chooses most of it, so it is
// trimmed, its control characters are written as escapes and its length is bounded.

#include <QString>

// Longest text a log line shows; a longer one is cut and says how long it was.
inline constexpr qsizetype LogLineMaxChars = 2000;

// Leading and trailing blanks and control characters removed (reply lines carry their CR LF);
// the control characters left inside written as the command-line driver writes them ("\t",
// "\r", "\n", "\\" for the backslash, "\xHH" for the other ASCII controls, "\u00HH" for the C1
// controls), and the line and paragraph separators as "\u2028" and "\u2029", so the text stays
// on one line. Past LogLineMaxChars characters the rest is replaced by "…" and the length of
// the whole escaped text.
QString LogLineText(const QString& text);
