// Files the server reads because its command line names them (the flight of
// `serve --flight`), read so that swapping the file meanwhile changes
// nothing: one open, the checks made on that descriptor, the read bounded.
#pragma once

#include <cstddef>
#include <string>

namespace web {

// How reading a file went.
enum class FileRead {
    read,        // `text` holds it
    missing,     // no file of that name
    not_regular, // a folder, a FIFO, a device...
    too_large,   // more than the limit, whether at the check or while read
    failed,      // it could not be opened or read (permissions, I/O)
};

// Reads the regular file at `path`, of at most `limit` bytes. It is opened
// once, without waiting (a FIFO put in its place does not hold the open), and
// checked on that descriptor: a regular file no larger than the limit. Then
// at most `limit` + 1 bytes are read, so that a file that grows after the
// check is refused too. `text` is left empty unless the answer is `read`.
FileRead read_limited_file(const std::string& path, size_t limit, std::string& text);

} // namespace web
