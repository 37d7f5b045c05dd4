// The host's side of the native stand-ins for the registry and the message
// box (platform/winapi.h): it sees every call the modules make, answers their
// message boxes, chooses where the registry lives and makes it fail on demand.
//
// Modules and host link the one shared gauge_platform library, so what the
// host sets here applies to every module it loads. All hooks may be called
// from any thread; the observer and the message-box handler run on the thread
// that made the call, with no lock of the stand-in held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Exported by gauge_platform, whose other symbols stay hidden. (On Windows
// only the sound hooks are built, into the tests' FSSound.dll, which hands
// them out as one table: SoundHooks.)
#if defined(_WIN32)
#define PLATFORM_HOOK
#else
#define PLATFORM_HOOK __attribute__((visibility("default")))
#endif

namespace platform {

// RegCreateKeyExA, RegOpenKeyExA, RegQueryValueExA, RegSetValueExA, RegCloseKey.
enum class RegistryOp { create, open, query, set, close };

// One registry call as the stand-in answered it.
//   key:    the key's full path, "HKEY_CURRENT_USER\SOFTWARE\Tovrin" (for create
//           and open the path asked for, even when refused; empty when the
//           handle given was not an open key)
//   name:   the value name for query and set ("" for the default value), else ""
//   bytes:  set: the data passed in, whether or not it was stored; query: the
//           data returned, empty for a size-only query or a failed one; else
//           empty
//   status: the call's result, ERROR_SUCCESS (0) or a Windows error code
struct RegistryRecord {
    RegistryOp op;
    std::string key;
    std::string name;
    std::vector<uint8_t> bytes;
    long status;
};

// Called after every registry call, with its status.
using RegistryObserver = void (*)(const RegistryRecord& record, void* user);
PLATFORM_HOOK void set_registry_observer(RegistryObserver observer, void* user);

// Called for every MessageBoxA; returns the id of the button pressed (IDOK = 1).
// With no handler installed, every box is answered IDOK at once.
using MessageBoxHandler = int (*)(const char* caption, const char* text, unsigned style,
                                  void* user);
PLATFORM_HOOK void set_message_box_handler(MessageBoxHandler handler, void* user);

// Makes the stand-in refuse one kind of call with ERROR_ACCESS_DENIED (5):
// `create` RegCreateKeyExA, `open` RegOpenKeyExA, `set` RegSetValueExA. Every
// other call works as usual. Stays in force until the next registry_deny.
enum class RegistryDeny { none, create, open, set };
PLATFORM_HOOK void registry_deny(RegistryDeny what);

// Keeps the hive in a `.reg` file from now on. It reads our own form (the
// version 5.00 header in 8-bit text: "[HKEY_CURRENT_USER\SOFTWARE\Tovrin]"
// key lines, "NAME"=hex:00,02,... values, other types as hex(N):) and the
// registry editor's exports: UTF-16LE with a byte-order mark under the 5.00
// header, and the older "REGEDIT4" 8-bit ANSI form. Saving writes the file
// back in the form it was read in (a new file: our own), with every key and
// value it held, each as its lines were unless set since. A missing file
// means an empty hive, and the file is created at the first change; its
// folder must exist. A link is followed as the kernel follows it (opened,
// never read by hand, so its rules for links planted in shared folders
// apply): its target is what is read and written; a link to no file is
// refused. Every change rewrites the file atomically (a temporary file of its
// own name beside the target, fsync, the old file's mode and, for root, its
// owner, rename); a change whose
// write fails is refused with ERROR_REGISTRY_IO_FAILED (1016), leaves hive
// and file as they were and is counted in registry_file_status. A file whose
// mode forbids this process to write it (for root: no write bit at all) is
// read and then kept in memory only: changes succeed and are not saved.
//
// One process at a time keeps a hive file: the file `<target>.lock` beside
// it is locked (flock) and holds the process id of the one that has it,
// until the hive is replaced or the process ends; a file in use by another
// is refused ("PATH: in use by process N (lock file PATH.lock)"). The lock
// file is emptied when let go (the process's normal end included); one still
// naming a process that has ended is taken over, and registry_file_status's
// lock_note says so (one of another user's is replaced when the folder lets
// this process, else refused saying whose it is). A read-only file takes no
// lock.
//
// A file that can't be read, parsed or locked gives false with a message
// naming the file and, for a parse error, the line, and leaves the current
// hive in place. On success every key still open is closed.
PLATFORM_HOOK bool registry_use_file(const std::string& path, std::string& error);

// Replaces the file at `path` with `text`, atomically as the hive file is: a
// crash leaves the old file or the new one whole, with the old one's mode
// (and owner, for root). A link is followed as the kernel follows it (never
// read by hand): its target is replaced, and the temporary file is made
// beside the target. A file whose mode forbids this process to write it (for
// root: no write bit at all) is refused: "PATH: its permissions (mode 0444)
// forbid writing it, so it was not saved". With `backup`, those bytes are
// first written to `<target>.bak` the same way (a new file renamed over
// whatever is there, never written through a link there), and nothing is
// replaced when that fails. For the host's own files (the live panel's saved
// panel.cfg). False with the reason; the file is then as it was.
PLATFORM_HOOK bool replace_file(const std::string& path, const std::string& text,
                                std::string& error, const std::string* backup = nullptr);

// The file `path` names once its links are followed, as replace_file
// follows them: the file a host's watch of its own file must watch too,
// since an editor changes the file a link leads to. False with the reason.
PLATFORM_HOOK bool resolve_file(const std::string& path, std::string& target, std::string& error);

// Replaces the hive with a fresh empty one kept only in memory (the default at
// start), closing every key still open and letting go of the file's lock.
PLATFORM_HOOK void registry_use_memory();

// Where the hive is kept and how its saving has gone.
struct RegistryFileStatus {
    std::string file;       // as given to registry_use_file; empty: in memory only
    bool read_only;         // the file's mode forbids writing it: changes are not saved
    long save_failures;     // changes refused because their save failed, since start
    std::string save_error; // why the last of them failed
    std::string lock_note;  // the file's lock was taken over from a process that ended: how
};
PLATFORM_HOOK RegistryFileStatus registry_file_status();

// Sets the hive in use aside (with its file and its refusal) and works on a
// fresh empty one in memory that refuses nothing, until registry_restore: the
// hive set aside and its file are neither read nor written meanwhile. Called
// again before the restore, it starts another fresh hive and keeps the first
// one aside. The keys open on the hive set aside stay open with it (a
// handle of theirs is unknown to the fresh hive until the restore, and no
// handle is given twice); those of a fresh hive are closed when it goes.
PLATFORM_HOOK void registry_set_aside();

// Brings back the hive set aside, as it was, with its file, refusal and open
// keys; the one in use is dropped. Does nothing when none is aside.
PLATFORM_HOOK void registry_restore();

} // namespace platform

namespace platform {

// load_sound, play_sound, release_sound (sound.h).
enum class SoundOp { load, play, release };

// "load", "play" or "release", as the trace names them.
constexpr const char* sound_op_name(SoundOp op) {
    return op == SoundOp::load ? "load" : op == SoundOp::play ? "play" : "release";
}

// One sound call as the stand-in answered it.
//   path:   load: the path exactly as the module passed it; play and release:
//           the path the handle was loaded from ("" for a handle naming no sound)
//   result: load and play: what the call returned; release: 1 when the handle
//           named a loaded sound, else 0
struct SoundRecord {
    SoundOp op;
    std::string path;
    int32_t result;
};

// Called after every sound call.
using SoundObserver = void (*)(const SoundRecord& record, void* user);
PLATFORM_HOOK void set_sound_observer(SoundObserver observer, void* user);

// Gives the file a module's sound path names, or "" when it names none. The
// stand-in asks it at every load; without a resolver every load fails.
using SoundResolver = std::string (*)(const std::string& module_path, void* user);
PLATFORM_HOOK void set_sound_resolver(SoundResolver resolver, void* user);

// Makes the next `count` calls of `op` (load or play) fail, every call when
// `count` is negative, none again when it is 0; only calls for `path` when it
// is not empty (the path as the module passed it to load_sound). A failed load
// returns 0 and a failed play 0, as when the file is missing or the handle
// unknown. Stays in force until the next sound_fail for the same op.
PLATFORM_HOOK void sound_fail(SoundOp op, int count, const std::string& path);

// True for the bytes of a wave file the stand-in plays: RIFF/WAVE with a
// "fmt " chunk of uncompressed PCM (1 or 2 channels, 8 or 16 bits, a non-zero
// rate) and a "data" chunk, every chunk within the bytes.
PLATFORM_HOOK bool valid_wave(const std::vector<uint8_t>& bytes);

// The sound hooks as the Windows stand-in FSSound.dll exports them,
// by the name "fssound_hooks" (GetProcAddress), for the test driver.
struct SoundHooks {
    void (*set_observer)(SoundObserver observer, void* user);
    void (*set_resolver)(SoundResolver resolver, void* user);
    void (*fail)(SoundOp op, int count, const std::string& path);
};

} // namespace platform
