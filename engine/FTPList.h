#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The listing model: four parallel text lists, one entry per listing line.
// Entry i of Attributes, Names, Dates and Sizes belongs to the same line.
class TFTPDirectoryList {
public:
    static constexpr int MaxFields = 25;
    static constexpr std::size_t MaxFieldLength = 255;

    virtual ~TFTPDirectoryList();

    std::vector<std::string> Attributes, Names, Dates, Sizes;
    std::array<std::string, MaxFields + 1> Fields; // 1-based, [0] unused
    int FieldCount = 0;

    // Splits the line into Fields and FieldCount at runs of blanks.
    virtual void ParseLine(const std::string& line);
    void Clear();
};

// Unix long-form listings ("ls -l"): adds one entry per file line, nothing otherwise.
class TFTPUnixList : public TFTPDirectoryList {
public:
    void ParseLine(const std::string& line) override;

private:
    bool AddByDateColumns(std::string_view line);
    void AddByTrailingFields();
};
