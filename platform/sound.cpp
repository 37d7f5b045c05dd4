// The stand-in for the sound library: sounds are "loaded" when the host
// resolves their path to a valid wave file, "played" by reporting the call;
// the host hears of every call (a "sound" trace record) and may make loads
// or plays fail on demand. Handles are small numbers from 1 up. Native builds
// have it in gauge_platform; the Windows tests build it as FSSound.dll.
#include "sound.h"
#include "host_hooks.h"

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

using namespace platform;

namespace {

#if defined(_WIN32)
// The Windows runtime of our toolchain has no std::mutex: a slim lock instead.
class Mutex {
  public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using Mutex = std::mutex;
#endif

// A rule that makes calls of one kind fail.
struct FailRule {
    int count = 0;    // calls left to fail; negative: every call
    std::string path; // only loads of this path (and plays of its handle); "" any
};

// The stand-in's whole state, behind one lock.
struct Sounds {
    Mutex mutex;
    std::map<uint32_t, std::string> loaded; // handle -> path as loaded
    uint32_t next_handle = 1;
    FailRule fail_load, fail_play;
    SoundObserver observer = nullptr;
    void* observer_user = nullptr;
    SoundResolver resolver = nullptr;
    void* resolver_user = nullptr;
};

Sounds& sounds() {
    static Sounds instance;
    return instance;
}

// Whether a rule fails this call of `path`, using up one of its calls.
bool take_failure(FailRule& rule, const std::string& path) {
    if (rule.count == 0 || (!rule.path.empty() && rule.path != path)) {
        return false;
    }
    if (rule.count > 0) {
        --rule.count;
    }
    return true;
}

// Reports a finished call to the host's observer, outside the lock.
void report(std::unique_lock<Mutex>& lock, SoundOp op, const std::string& path, int32_t result) {
    const SoundObserver observer = sounds().observer;
    void* const user = sounds().observer_user;
    lock.unlock();
    if (observer != nullptr) {
        observer({.op = op, .path = path, .result = result}, user);
    }
}

// The bytes of a file up to a size no wave of ours comes near; empty when it
// can't be read or is larger.
std::vector<uint8_t> read_small_file(const std::string& file) {
    constexpr std::streamoff max_bytes = 16 << 20;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size < 0 || size > max_bytes) {
        return {};
    }
    // One read of the whole file, not a byte at a time.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    if (in.gcount() != size) {
        return {};
    }
    return bytes;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

} // namespace

namespace platform {

bool valid_wave(const std::vector<uint8_t>& b) {
    if (b.size() < 12 || le32(b, 0) != 0x46464952 /* RIFF */ ||
        le32(b, 8) != 0x45564157 /* WAVE */) {
        return false;
    }
    bool format_ok = false, has_data = false;
    // Chunks: id, size, bytes padded to an even length.
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t id = le32(b, at), size = le32(b, at + 4);
        if (size > b.size() - at - 8) {
            return false;
        }
        if (id == 0x20746d66 /* "fmt " */) {
            if (size < 16) {
                return false;
            }
            const uint16_t format = le16(b, at + 8), channels = le16(b, at + 10);
            const uint32_t rate = le32(b, at + 12);
            const uint16_t bits = le16(b, at + 22);
            format_ok = format == 1 && (channels == 1 || channels == 2) && rate != 0 &&
                        (bits == 8 || bits == 16);
        } else if (id == 0x61746164 /* "data" */) {
            has_data = format_ok;
        }
        at += 8 + size + (size & 1);
    }
    return format_ok && has_data;
}

void set_sound_observer(SoundObserver observer, void* user) {
    const std::lock_guard lock(sounds().mutex);
    sounds().observer = observer;
    sounds().observer_user = user;
}

void set_sound_resolver(SoundResolver resolver, void* user) {
    const std::lock_guard lock(sounds().mutex);
    sounds().resolver = resolver;
    sounds().resolver_user = user;
}

void sound_fail(SoundOp op, int count, const std::string& path) {
    const std::lock_guard lock(sounds().mutex);
    (op == SoundOp::load ? sounds().fail_load : sounds().fail_play) = {.count = count,
                                                                       .path = path};
}

} // namespace platform

// A load into a handle word that already names a sound replaces that sound.
extern "C" int32_t GAUGE_CALL load_sound(uint32_t* handle, const char* path) {
    std::unique_lock lock(sounds().mutex);
    Sounds& s = sounds();
    const std::string name = path != nullptr ? path : "";
    if (handle == nullptr) {
        report(lock, SoundOp::load, name, 0);
        return 0;
    }
    s.loaded.erase(*handle);
    *handle = 0;
    const SoundResolver resolver = s.resolver;
    void* const user = s.resolver_user;
    const bool refused = take_failure(s.fail_load, name);
    lock.unlock(); // the resolver and the file system run unlocked
    const std::string file = resolver != nullptr && !refused ? resolver(name, user) : "";
    const bool ok = !file.empty() && valid_wave(read_small_file(file));
    lock.lock();
    if (ok) {
        *handle = s.next_handle++;
        s.loaded[*handle] = name;
    }
    report(lock, SoundOp::load, name, ok ? 1 : 0);
    return ok ? 1 : 0;
}

extern "C" int32_t GAUGE_CALL play_sound(uint32_t handle, uint32_t) {
    std::unique_lock lock(sounds().mutex);
    const auto found = sounds().loaded.find(handle);
    const std::string path = found != sounds().loaded.end() ? found->second : "";
    const bool ok = !path.empty() && !take_failure(sounds().fail_play, path);
    report(lock, SoundOp::play, path, ok ? 1 : 0);
    return ok ? 1 : 0;
}

extern "C" void GAUGE_CALL release_sound(uint32_t* handle) {
    std::unique_lock lock(sounds().mutex);
    std::string path;
    if (handle != nullptr) {
        const auto found = sounds().loaded.find(*handle);
        if (found != sounds().loaded.end()) {
            path = found->second;
            sounds().loaded.erase(found);
            *handle = 0;
        }
    }
    report(lock, SoundOp::release, path, path.empty() ? 0 : 1);
}

#if defined(_WIN32)
// The hooks, for the Windows test driver (exported by name, FSSound32.def and FSSound64.def).
extern "C" const SoundHooks fssound_hooks = {
    .set_observer = set_sound_observer,
    .set_resolver = set_sound_resolver,
    .fail = sound_fail,
};
#endif
