// The bitmap list of a module's .rc file: the one list of its resources.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rc {

// One `ID BITMAP "file"` statement.
struct RcBitmap {
    long id;
    std::string path; // the file as written, joined to the .rc's folder
};

// The BITMAP statements of an .rc file, in order; comments and other
// statements are skipped. None when the file cannot be read.
std::optional<std::vector<RcBitmap>> read_rc_bitmaps(const std::string& rc_path);

} // namespace rc
