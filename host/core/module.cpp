#include "module.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace {

// Builds the little-endian value byte by byte, so `p` needs no alignment: 28 00 00 00 (hex) gives
// 40. The casts come before the shifts to keep a high top byte out of signed arithmetic.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr size_t file_header_size = 14; // "BM", size, reserved, pixel offset

} // namespace

bool read_bitmap_info(std::span<const uint8_t> dib, BitmapInfo& info) {
    // The size test comes first: it keeps this and the later header reads, up to byte 15, within
    // the span.
    if (dib.size() < 40 || read_u32(dib.data()) < 40) {
        return false;
    }
    const auto width = static_cast<int32_t>(read_u32(dib.data() + 4));
    const auto height = static_cast<int32_t>(read_u32(dib.data() + 8));
    const int32_t bits = read_u16(dib.data() + 14);
    // INT32_MIN is refused because negating it below would overflow. On any refusal `info` is left
    // untouched.
    if (width <= 0 || height == 0 || height == INT32_MIN || (bits != 8 && bits != 24)) {
        return false;
    }
    // A negative height marks rows stored top first: -64 becomes height 64 with top_down set.
    info = {.width = width,
            .height = height < 0 ? -height : height,
            .bits_per_pixel = bits,
            .top_down = height < 0};
    return true;
}

#if defined(_WIN32)

// Windows keeps the file of a loaded module from being written: it is loaded
// in place whatever `from` says.
std::unique_ptr<Module> Module::open(const std::string& path, std::string& error, LoadFrom) {
    HMODULE handle = LoadLibraryA(path.c_str());
    if (handle == nullptr) {
        error = path + ": cannot load module (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // From here the Module owns the handle, so the early return below unloads the library through
    // the destructor, without module_deinit since load has not yet marked it initialized.
    std::unique_ptr<Module> module(new Module);
    module->path_ = path;
    module->handle_ = handle;
    module->linkage_ =
        reinterpret_cast<const gauge::LinkageHead*>(GetProcAddress(handle, "Linkage"));
    module->imports_ =
        reinterpret_cast<gauge::ModuleImports*>(GetProcAddress(handle, "ImportTable"));
    if (module->linkage_ == nullptr || module->imports_ == nullptr) {
        error = path + ": not a gauge module (no Linkage or ImportTable export)";
        return nullptr;
    }
    return module;
}

namespace {

void unload(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}

} // namespace

std::span<const uint8_t> Module::bitmap(int32_t id) const {
    auto handle = static_cast<HMODULE>(handle_);
    HRSRC info = FindResourceA(handle, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* bitmap */);
    if (info == nullptr) {
        return {};
    }
    HGLOBAL data = LoadResource(handle, info);
    const void* bytes = data != nullptr ? LockResource(data) : nullptr;
    if (bytes == nullptr) {
        return {};
    }
    return {static_cast<const uint8_t*>(bytes), SizeofResource(handle, info)};
}

#else

namespace {

// dlopen's reason for the last failure, naming `shown` where it names `file`.
std::string load_error(const std::string& file, const std::string& shown) {
    const char* text = dlerror();
    std::string why = text != nullptr ? text : "unknown error";
    // The search resumes after the inserted text, so it ends even when `shown` contains `file`, as
    // when both are the same path.
    for (size_t at = why.find(file); at != std::string::npos;
         at = why.find(file, at + shown.size())) {
        why.replace(at, file.size(), shown);
    }
    return why;
}

// The largest module file read (ours are a few hundred KiB): a huge or
// sparse file put in a module's place is refused, not read into memory.
constexpr uint64_t most_module_bytes = 64 * 1024 * 1024;

// True when two looks at a file see the same file with the same contents:
// its identity, size and times of change.
bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The whole of a module file, read through one descriptor and taken only
// when nothing changed it while it was read (a linker or a copy still
// writing it: the file watch brings it again once it has settled). Opened
// without waiting (a FIFO put in its place does not hold the open), and only
// a regular file of at most most_module_bytes is read. False with the reason
// in `why`.
bool read_module_file(const std::string& path, std::string& bytes, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat before {
    }, after{};
    if (fd < 0 || ::fstat(fd, &before) != 0) {
        why = "cannot read it: " + std::string(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    if (!S_ISREG(before.st_mode)) {
        ::close(fd);
        why = "it is no regular file";
        return false;
    }
    if (static_cast<uint64_t>(before.st_size) > most_module_bytes) {
        ::close(fd);
        why = "it is larger than " + std::to_string(most_module_bytes) + " bytes";
        return false;
    }
    bytes.clear();
    bytes.reserve(static_cast<size_t>(before.st_size));
    char buffer[64 * 1024];
    ssize_t n = 0;
    while (bytes.size() <= most_module_bytes &&
           ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
        bytes.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    const int read_errno = errno;
    const bool stable = ::fstat(fd, &after) == 0 && same_file_state(before, after) &&
                        bytes.size() == static_cast<size_t>(after.st_size);
    ::close(fd);
    if (n < 0) {
        why = "cannot read it: " + std::string(std::strerror(read_errno));
        return false;
    }
    if (!stable) {
        why = "it changed while it was read (taken once it is whole and unchanged)";
        return false;
    }
    return true;
}

// Whether `bytes` are a whole shared object of this machine's kind, as far as
// the loader maps it: the ELF header, the program headers inside the file,
// every segment's bytes inside it, and the section header table (which the
// linker writes last) too. The loader maps segments without looking at the
// file's size, and touching a page past the end of the file is SIGBUS: a
// file cut short (an interrupted link, a full disk, a copy cut off) fails
// here instead, with the reason in `why`.
bool whole_shared_object(const std::string& bytes, std::string& why) {
    using Header = ElfW(Ehdr);
    using Segment = ElfW(Phdr);
    const uint64_t size = bytes.size();
    // `count` records of `each` bytes from `offset` lie inside the file.
    const auto inside = [size](uint64_t offset, uint64_t count, uint64_t each) {
        return offset <= size && (each == 0 || count <= (size - offset) / each);
    };
    Header header;
    if (size < sizeof header) {
        why = "not a whole shared object: " + std::to_string(size) + " bytes, shorter than an " +
              "ELF header";
        return false;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_type != ET_DYN) {
        why = "not a shared object of this machine (no ELF header of its kind)";
        return false;
    }
    if (header.e_phentsize != sizeof(Segment) ||
        !inside(header.e_phoff, header.e_phnum, sizeof(Segment))) {
        why =
            "cut short: its program headers end past the file's " + std::to_string(size) + " bytes";
        return false;
    }
    for (size_t k = 0; k < header.e_phnum; ++k) {
        Segment segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + k * sizeof segment, sizeof segment);
        if (!inside(segment.p_offset, segment.p_filesz, 1)) {
            why = "cut short: its segment " + std::to_string(k) + " ends at byte " +
                  std::to_string(segment.p_offset + segment.p_filesz) + ", past the file's " +
                  std::to_string(size) + " bytes";
            return false;
        }
    }
    if (header.e_shoff != 0 && !inside(header.e_shoff, header.e_shnum, header.e_shentsize)) {
        why =
            "cut short: its section headers end past the file's " + std::to_string(size) + " bytes";
        return false;
    }
    return true;
}

// Maps a private copy of `bytes` (the file `path`'s), in a folder of its own
// that is removed with the copy once it is mapped. Null with the reason in
// `why`.
void* open_private_copy(const std::string& path, const std::string& bytes, std::string& why) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // mkdtemp overwrites the X's in place, giving each load a path of its own; dlopen would answer
    // a file already loaded with its existing mapping.
    std::string folder = (fs::temp_directory_path(ec) / "gaugehost-module-XXXXXX").string();
    if (ec || mkdtemp(folder.data()) == nullptr) {
        why = "cannot make a folder for its private copy: " + std::string(std::strerror(errno));
        return nullptr;
    }
    const std::string copy = (fs::path(folder) / fs::path(path).filename()).string();
    void* handle = nullptr;
    std::ofstream out(copy, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failed write shows in the test below and dlopen sees the
    // complete file.
    out.close();
    if (out) {
        handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            why = load_error(copy, path);
        }
    } else {
        why = "cannot write its private copy " + copy;
    }
    // Unlinking leaves an existing mapping intact. This also cleans up after a failed write or
    // load, and passing `ec` keeps a failed removal from throwing.
    fs::remove_all(folder, ec);
    return handle;
}

} // namespace

std::optional<size_t> file_digest(const std::string& path) {
    std::string bytes, why;
    if (!read_module_file(path, bytes, why)) {
        return std::nullopt;
    }
    return std::hash<std::string>{}(bytes);
}

std::unique_ptr<Module> Module::open(const std::string& path, std::string& error, LoadFrom from) {
    std::optional<size_t> digest;
    void* handle = nullptr;
    std::string why;
    // The bytes are checked before the loader sees them (for a private copy,
    // the very bytes it is made of); a file that fails is never loaded.
    std::string bytes;
    const bool whole = read_module_file(path, bytes, why) && whole_shared_object(bytes, why);
    if (whole && from == LoadFrom::private_copy) {
        digest = std::hash<std::string>{}(bytes);
        handle = open_private_copy(path, bytes, why);
    } else if (whole) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            why = load_error(path, path);
        }
    }
    if (handle == nullptr) {
        error = path + ": cannot load module (" + why + ")";
        return nullptr;
    }
    std::unique_ptr<Module> module(new Module);
    module->path_ = path;
    module->digest_ = digest;
    module->handle_ = handle;
    module->linkage_ = static_cast<const gauge::LinkageHead*>(dlsym(handle, "Linkage"));
    module->imports_ = static_cast<gauge::ModuleImports*>(dlsym(handle, "ImportTable"));
    module->resources_ = static_cast<const gauge::ModuleResource*>(dlsym(handle, "GaugeResources"));
    if (module->linkage_ == nullptr || module->imports_ == nullptr) {
        error = path + ": not a gauge module (no Linkage or ImportTable export)";
        return nullptr;
    }
    return module;
}

namespace {

// Unloads a module's library. Under ThreadSanitizer the library stays
// loaded: the sanitizer keeps what it saw of an unloaded library's memory,
// so another copy mapped later at the same address (a reload, a flight's
// host, the editor's palette) would be reported as racing with it.
void unload(void* handle) {
#if defined(__SANITIZE_THREAD__)
    (void)handle;
#else
    dlclose(handle);
#endif
}

} // namespace

// Native modules carry whole .bmp files; the file header is dropped so that
// callers see the same DIB bytes a PE resource holds.
std::span<const uint8_t> Module::bitmap(int32_t id) const {
    // The table ends at the entry with id 0.
    for (const gauge::ModuleResource* r = resources_; r != nullptr && r->id != 0; ++r) {
        // The size test guards the two-byte compare and the subtraction below. An entry that fails
        // is passed over, and a later one with the same id can still match.
        if (r->id == id && r->size > file_header_size && std::memcmp(r->bytes, "BM", 2) == 0) {
            return {r->bytes + file_header_size, r->size - file_header_size};
        }
    }
    return {};
}

#endif

std::unique_ptr<Module> Module::load(const std::string& path, std::string& error,
                                     const std::function<void(Module&)>& prepare, LoadFrom from) {
    std::unique_ptr<Module> module = open(path, error, from);
    if (!module) {
        return nullptr;
    }
    // The exported tables are resolved by now, but module_init has not run; the library's static
    // initializers already have, during open.
    if (prepare) {
        prepare(*module);
    }
    if (module->linkage_->module_init != nullptr) {
        module->linkage_->module_init();
    }
    // Set even when the module has no module_init, so its module_deinit still runs.
    module->initialized_ = true;
    return module;
}

// module_deinit is code inside the library, so it has to run before the unload.
Module::~Module() {
    if (initialized_ && linkage_->module_deinit != nullptr) {
        linkage_->module_deinit();
    }
    if (handle_ != nullptr) {
        unload(handle_);
    }
}

std::vector<gauge::GaugeHeader*> Module::gauges() const {
    std::vector<gauge::GaugeHeader*> list;
    // The table ends with a null pointer, so one that starts with null gives an empty list.
    for (gauge::GaugeHeader* const* g = linkage_->gauges; *g != nullptr; ++g) {
        list.push_back(*g);
    }
    return list;
}

} // namespace host
