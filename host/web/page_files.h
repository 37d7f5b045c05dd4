// The live panel's page (host/web/page), compiled into the program.
#pragma once

#include <span>
#include <string_view>

namespace web {

// One file of the page: its name and its bytes.
struct PageFile {
    std::string_view name;
    std::string_view bytes;
};

std::span<const PageFile> page_files();

} // namespace web
