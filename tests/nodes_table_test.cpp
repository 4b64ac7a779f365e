// `quortela nodes`: the columns stay lined up whatever the callers' names,
// and the JSON is valid for any name.
#include "sysop/nodes_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text after the last newline is dropped, so a table whose last row had no line end would come
// back one row short and fail the count of 4.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

// Where a column starts, counted in characters as a UTF-8 terminal shows them.
size_t column_of(const std::string &line, const std::string &what) {
    size_t at = line.find(what);
    if (at == std::string::npos) return std::string::npos;
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "Renée" is six bytes
    // but five columns. The result is zero-based.
    for (size_t i = 0; i < at; ++i)
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++n;
    return n;
}

TEST(NodesTable, ColumnsLineUpForAnyName) {
    const std::vector<LiveDoor> doors = {
        {"/d/node1.sock", 1, "Al", DoorState::Chat, 45, false},
        {"/d/node2.sock", 2, "Ren\u00e9e M\u00fcller-L\u00fcdenscheid", DoorState::PageRinging, 7, true},
        {"/d/node12.sock", 12, "A very long caller name of forty chars", DoorState::LineChat, 120, false},
    };
    std::vector<std::string> rows = lines(nodes_table(doors));
    ASSERT_EQ(rows.size(), 4u);
    const size_t state = column_of(rows[0], "STATE"), left = column_of(rows[0], "TIME LEFT"),
                 sysop = column_of(rows[0], "SYSOP");
    EXPECT_EQ(column_of(rows[1], "chat"), state);
    EXPECT_EQ(column_of(rows[2], "page ringing"), state);
    EXPECT_EQ(column_of(rows[3], "line chat"), state);
    EXPECT_EQ(column_of(rows[1], "45 min"), left);
    EXPECT_EQ(column_of(rows[2], "7 min"), left);
    EXPECT_EQ(column_of(rows[3], "120 min"), left);
    // The search stops at the first '-' in the row, which works here because "Al" has none. The
    // caller with a hyphen in the name is in the row that shows "attached".
    EXPECT_EQ(column_of(rows[1], "-"), sysop);
    EXPECT_EQ(column_of(rows[2], "attached"), sysop);
    // The node number takes six columns: two digits and four blanks before the name.
    EXPECT_EQ(rows[3].rfind("12    A very long", 0), 0u);
}

TEST(NodesTable, JsonEscapesWhatANameMayHold) {
    const std::vector<LiveDoor> doors = {
        {"/d/node3.sock", 3, "Bo \"Q\" \\ Ek\x01", DoorState::Shell, 0, false},
    };
    EXPECT_EQ(nodes_json(doors),
              "[\n  {\"node\": 3, \"caller\": \"Bo \\\"Q\\\" \\\\ Ek\\u0001\", \"state\": \"shell\", "
              "\"minutes_left\": 0, \"sysop_attached\": false, \"socket\": \"/d/node3.sock\"}\n]\n");
    // Without doors the array opens and closes on one line.
    EXPECT_EQ(nodes_json({}), "[]\n");
}

}  // namespace
