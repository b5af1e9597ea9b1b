#pragma once

// The log's lines that left the view, kept for "Guardar registro" as the saved file holds them:
// UTF-8, each ending in CR LF, in chunks. A line here costs the bytes of its text, a line in the
// view several times that.

#include <QByteArray>
#include <QString>

#include <deque>

class TLogArchive {
public:
    // Past capBytes of text the oldest chunk goes, so that a session that runs for weeks holds
    // its memory.
    explicit TLogArchive(qsizetype capBytes);

    void Add(const QString& line);
    void Clear();
    qsizetype LineCount() const { return Lines; }
    // Every line kept, in order.
    void AppendTo(QByteArray& bytes) const;

private:
    struct TChunk {
        QByteArray Bytes;
        qsizetype Lines = 0;
    };
    std::deque<TChunk> Chunks;
    qsizetype CapBytes;
    qsizetype Bytes = 0;
    qsizetype Lines = 0;
};
