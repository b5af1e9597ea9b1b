/*
 * Remembers, for each session mark, the code of the reply a "211-" line opened, until another
 * reply line replaces or removes it.
 */
#include "workspace/window/LogReplies.h"

namespace {

// isDigit() also accepts digits of other scripts, hence the tests against 128.
bool StartsReply(const QString& text) {
    return text.size() >= 4 && text[0].isDigit() && text[1].isDigit() && text[2].isDigit() &&
           (text[3] == u' ' || text[3] == u'-') && text[0].unicode() < 128 &&
           text[1].unicode() < 128 && text[2].unicode() < 128;
}

} // namespace

QString TLogReplies::Continued(const QString& text, const QString& mark) {
    if (StartsReply(text)) {
        if (text[3] == u'-')
            Open.insert(mark, text.left(3));
        else
            Open.remove(mark);
        return {};
    }
    return Open.value(mark);
}
