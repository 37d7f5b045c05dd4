/*
 * Reads a whole regular file into a string under a size limit; the caller's text is filled only on
 * success and is empty after any other answer.
 */
#include "file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace web {

FileRead read_limited_file(const std::string& path, size_t limit, std::string& text) {
    text.clear();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before fstat can turn it
    // down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? FileRead::missing : FileRead::failed;
    }
    struct stat status {};
    FileRead answer = FileRead::read;
    if (::fstat(fd, &status) != 0) {
        answer = FileRead::failed;
    } else if (!S_ISREG(status.st_mode)) {
        answer = FileRead::not_regular;
    } else if (static_cast<unsigned long long>(status.st_size) > limit) {
        answer = FileRead::too_large;
    }
    std::string bytes;
    while (answer == FileRead::read && bytes.size() <= limit) {
        char buffer[64 * 1024];
        // Reaches one byte past the limit, so a file that grew after fstat still shows: with limit
        // 10 and 8 bytes held, it asks for 3.
        const size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n == 0) {
            break;
        }
        if (n < 0 && errno != EINTR) {
            answer = FileRead::failed;
        }
        // A read interrupted by a signal adds nothing and the loop tries again.
        bytes.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    if (answer == FileRead::read && bytes.size() > limit) {
        answer = FileRead::too_large;
    }
    if (answer == FileRead::read) {
        text = std::move(bytes);
    }
    return answer;
}

} // namespace web
