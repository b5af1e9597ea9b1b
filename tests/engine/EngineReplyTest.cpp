// Reading replies without sockets: codes, the multi-line rule and the bounds.

#include "engine/FTPReply.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineReply, CodesAndContinuation) {
    struct TRow {
        std::string Line;
        int16_t Code;
        bool Continues;
    };
    const std::vector<TRow> rows{
        {"220 ready\r\n", 220, false},   {"220-more\r\n", 220, true},
        {" indented\r\n", 0, true},      {"230-\r\n", 230, true},
        {"Hello\r\n", 0, false},         {"12\r\n", 12, false},
        {"abc-def\r\n", 0, true},        {"0000000421 x\r\n", 421, false},
        {"99999 big\r\n", 32767, false}, {"", 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Line);
        EXPECT_EQ(ReplyCode(row.Line), row.Code);
        EXPECT_EQ(ReplyContinues(row.Line), row.Continues);
    }
}

TEST(EngineReply, ReaderAssemblesRepliesFromAnyPieces) {
    const std::string bytes = "220-Welcome\r\n 220 inner\r\n220 ready\r\n331 Password\r\n";
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        TReplyReader reader;
        reader.Feed(std::string_view(bytes).substr(0, cut));
        std::vector<TFTPReply> replies;
        while (auto reply = reader.Next())
            replies.push_back(*reply);
        reader.Feed(std::string_view(bytes).substr(cut));
        while (auto reply = reader.Next())
            replies.push_back(*reply);
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].Code, 220);
        EXPECT_EQ(replies[0].Lines.size(), 3u);
        EXPECT_EQ(replies[1].Lines, (std::vector<std::string>{"331 Password\r\n"}));
        EXPECT_EQ(reader.Pending(), 0u);
    }
}

TEST(EngineReply, ReaderRefusesWhatPassesTheBounds) {
    TReplyReader longLine;
    EXPECT_NO_THROW(longLine.Feed(std::string(MaxReplyLineBytes, 'x')));
    EXPECT_THROW(longLine.Feed("y"), EReplyError);

    TReplyReader manyLines;
    for (std::size_t i = 0; i < MaxReplyLines - 1; ++i)
        manyLines.Feed("200-line\r\n");
    EXPECT_FALSE(manyLines.Next().has_value());
    manyLines.Feed("200-one too many\r\n200 end\r\n");
    EXPECT_THROW(manyLines.Next(), EReplyError);

    TReplyReader justEnough;
    for (std::size_t i = 0; i < MaxReplyLines - 1; ++i)
        justEnough.Feed("200-line\r\n");
    justEnough.Feed("200 end\r\n");
    auto reply = justEnough.Next();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->Lines.size(), MaxReplyLines);
}

} // namespace
