#include "tools/rc_file.h"

#include <fstream>
#include <regex>

namespace rc {

std::optional<std::vector<RcBitmap>> read_rc_bitmaps(const std::string& rc_path) {
    std::ifstream in(rc_path);
    if (!in) {
        return std::nullopt;
    }
    std::vector<RcBitmap> entries;
    const std::regex line_re(R"(^\s*(0[xX][0-9a-fA-F]+|[0-9]+)\s+BITMAP\s+"([^"]+)\")");
    const std::string dir = rc_path.substr(0, rc_path.find_last_of('/') + 1);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, line_re)) {
            entries.push_back({std::stol(m[1].str(), nullptr, 0), dir + m[2].str()});
        }
    }
    return entries;
}

} // namespace rc
