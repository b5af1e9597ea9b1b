// Feeds arbitrary bytes to the listing models (Unix and machine listings), one line per LF as
// the data connection delivers them, and checks each model's invariants after each line.
#include "engine/FTPList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Traps instead of using assert, so the checks also hold in builds with NDEBUG, and the crash
// makes the fuzzer keep the input.
void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// The lists run in parallel, one index per entry, so a line that fills some but not others would
// shift every later entry. Looking at the last size is enough, since this runs after each line.
void CheckEntries(const TFTPDirectoryList& list) {
    const auto entries = list.Names.size();
    Check(list.Attributes.size() == entries && list.Dates.size() == entries &&
          list.Sizes.size() == entries && list.Facts.size() == entries);
    Check(list.Skipped >= 0);
    if (entries > 0)
        Check(list.Facts.back().Size >= -1);
}

void CheckModel(const TFTPUnixList& list) {
    CheckEntries(list);
    Check(list.FieldCount >= 1 && list.FieldCount <= TFTPDirectoryList::MaxFields);
    // Fields are numbered from 1, up to and including FieldCount.
    for (int i = 1; i <= list.FieldCount; ++i)
        Check(list.Fields[i].size() <= TFTPDirectoryList::MaxFieldLength);
    const auto entries = list.Names.size();
    if (entries > 0) {
        Check(list.Dates.back().size() <= TFTPDirectoryList::MaxFieldLength);
        Check(list.Sizes.back().size() <= TFTPDirectoryList::MaxFieldLength);
        Check(list.Attributes.back().size() <= TFTPDirectoryList::MaxFieldLength);
    }
}

// A machine-listing entry keeps the whole name after the first blank, and its texts agree with
// its facts.
void CheckModel(const TFTPMlsdList& list, const std::string& line) {
    CheckEntries(list);
    if (list.Names.empty())
        return;
    const std::string& name = list.Names.back();
    // The line must be strictly longer than the name, as the facts and a blank come before it.
    Check(!name.empty() && line.size() > name.size() && line.ends_with(name));
    const TFTPEntryFacts& facts = list.Facts.back();
    // A size of -1 means none was given, and its text is then empty.
    Check(list.Sizes.back() == (facts.Size >= 0 ? std::to_string(facts.Size) : std::string()));
    Check(list.Dates.back().empty() != facts.HasModified);
    Check(!list.Attributes.back().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Both models live through the whole input, so state left by one line meets the next.
    TFTPUnixList list;
    TFTPMlsdList machine;
    std::size_t start = 0;
    // With <=, empty input or a final LF still yields one empty line: "a\n" gives "a" and "". At
    // the end, start becomes size + 1 and the loop stops.
    while (start <= input.size()) {
        auto end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(start, end - start);
        const auto before = list.Names.size();
        list.ParseLine(line);
        CheckModel(list);
        // The subtraction is unsigned, so a list that shrank would wrap to a huge number and fail
        // too.
        Check(list.Names.size() - before <= 1);
        const auto namesBefore = machine.Names.size();
        const auto skippedBefore = machine.Skipped;
        machine.ParseLine(line);
        const auto added = machine.Names.size() - namesBefore;
        // A line is either added or counted as skipped, not both.
        Check(added + static_cast<std::size_t>(machine.Skipped - skippedBefore) <= 1);
        if (added == 1)
            CheckModel(machine, line);
        start = end + 1;
    }
    return 0;
}
