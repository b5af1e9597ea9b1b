#pragma once

// Which lines of the protocol log belong to a reply of several lines. The lines between the
// first ("211-Extensions supported:") and the last ("211 End") are the server's text, however
// they begin: " MDTM" is a feature the server names, not a command sent. Kept per session, as
// each writes its own lines.

#include <QHash>
#include <QString>

class TLogReplies {
public:
    // The code of the reply that `text`, a line of the session marked `mark`, continues; empty
    // for a line of its own (a command, a reply's first line, the program's lines). Any line
    // that starts as a reply does (three digits, then a blank or "-") ends the reply before it,
    // so a server that leaves a reply open cannot colour what follows.
    QString Continued(const QString& text, const QString& mark);

private:
    QHash<QString, QString> Open; // session mark -> code of its reply still open
};
