#pragma once

// How a file name is put into text the user reads (a pane, a question, a message box, the
// failure box). A name comes from a server or a folder someone else filled: it may hold control
// characters that would forge lines, and direction controls that would turn it, or the sentence
// around it, into something else ("evil\u202Etxt.exe" read as "evilexe.txt").

#include <QString>

// Each control character (C0, DEL, C1) and each direction control (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) written as an escape: "\x0D", "\x1B", "\u009B",
// "\u202E". Everything else as it is.
QString EscapedName(const QString& name);

// The escaped name, and where it holds right-to-left characters (Hebrew, Arabic, their digits)
// it is isolated between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE: it
// keeps its own order and leaves the sentence around it in its order. A name of left-to-right
// and neutral characters cannot move its surroundings once its controls are escaped, and is
// shown without the marks.
QString IsolatedName(const QString& name);

// True for the characters EscapedName writes as escapes.
bool IsNameControl(char16_t c);
// The characters that change the direction of the text around them (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069).
bool IsDirectionControl(char16_t c);
