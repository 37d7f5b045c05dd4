/*
 * Cuts a module's path at either slash and rebuilds it name by name under the host's folder,
 * stopping with an empty string at the first name refused.
 */
#include "sounds.h"

#include "platform/ascii.h"

#include <filesystem>
#include <vector>

namespace host {

std::string sound_file(const std::string& sound_folder, const std::string& module_path) {
    std::vector<std::string> names;
    size_t start = 0;
    // Runs one past the end so the last name is pushed too: "Sound\" gives "Sound" and "", refused
    // below.
    for (size_t i = 0; i <= module_path.size(); ++i) {
        if (i == module_path.size() || module_path[i] == '\\' || module_path[i] == '/') {
            names.push_back(module_path.substr(start, i - start));
            start = i + 1;
        }
    }
    if (sound_folder.empty() || names.size() < 2 || !platform::equal_nocase(names[0], "sound")) {
        return {};
    }
    std::filesystem::path file = sound_folder;
    for (size_t i = 1; i < names.size(); ++i) {
        const std::string& name = names[i];
        // On Windows, /= with a name like "C:" would replace the folder instead of extending it.
        if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos ||
            name.find('\0') != std::string::npos) {
            return {};
        }
        file /= name;
    }
    return file.string();
}

} // namespace host
