// Where a module's sound file is: the one rule, used by the sound stand-in at
// every load and by the live page to fetch what it plays.
#pragma once

#include <string>

namespace host {

// A module names its sounds by paths relative to the simulator's main folder,
// '\' between names, in that folder's Sound folder: "Sound\zel_omi_click.wav".
// The host's sound folder stands for that Sound folder, so the path names
// `sound_folder`/zel_omi_click.wav (the first name matched without regard to
// case, as Windows does). Any other path (absolute, with a drive, with an
// empty, "." or ".." name, or outside Sound) names no file: "".
//   ("/x/Sound", "Sound\zel_omi_test.wav") -> "/x/Sound/zel_omi_test.wav"
//   ("/x/Sound", "sound\a\b.wav")          -> "/x/Sound/a/b.wav"
//   ("/x/Sound", "Sound\..\secret.wav")    -> ""
//   ("/x/Sound", "Gauges\a.wav")           -> ""
std::string sound_file(const std::string& sound_folder, const std::string& module_path);

} // namespace host
