// Feeds arbitrary bytes to the listing model, one line per LF as the data
// connection delivers them, and checks the model's invariants after each line.
#include "engine/FTPList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

void CheckModel(const TFTPUnixList& list) {
    Check(list.FieldCount >= 1 && list.FieldCount <= TFTPDirectoryList::MaxFields);
    for (int i = 1; i <= list.FieldCount; ++i)
        Check(list.Fields[i].size() <= TFTPDirectoryList::MaxFieldLength);
    const auto entries = list.Names.size();
    Check(list.Attributes.size() == entries && list.Dates.size() == entries &&
          list.Sizes.size() == entries);
    if (entries > 0) {
        Check(list.Dates.back().size() <= TFTPDirectoryList::MaxFieldLength);
        Check(list.Sizes.back().size() <= TFTPDirectoryList::MaxFieldLength);
        Check(list.Attributes.back().size() <= TFTPDirectoryList::MaxFieldLength);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TFTPUnixList list;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const auto before = list.Names.size();
        list.ParseLine(input.substr(start, end - start));
        CheckModel(list);
        Check(list.Names.size() - before <= 1);
        start = end + 1;
    }
    return 0;
}
