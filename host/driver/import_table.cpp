#include "import_table.h"

#include <cstring>

namespace driver {

namespace {

// The image's bytes at a relative virtual address.
template <typename T> T* at(HMODULE module, DWORD rva) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

// The import descriptors of a loaded image, ended by an all-zero one; null
// when the image imports nothing.
const IMAGE_IMPORT_DESCRIPTOR* import_descriptors(HMODULE module) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = at<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return imports.VirtualAddress == 0
               ? nullptr
               : at<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
}

// Writes one import address table slot, which the loader leaves read-only.
void write_slot(IMAGE_THUNK_DATA* slot, const void* replacement) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
    VirtualProtect(slot, sizeof *slot, old, &old);
}

} // namespace

int redirect_import(HMODULE module, const char* dll, const char* function,
                    const void* replacement) {
    int changed = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = import_descriptors(module);
         d != nullptr && d->Name != 0; ++d) {
        // The name table (OriginalFirstThunk) says what each address slot holds.
        if (_stricmp(at<const char>(module, d->Name), dll) != 0 || d->OriginalFirstThunk == 0) {
            continue;
        }
        const auto* names = at<const IMAGE_THUNK_DATA>(module, d->OriginalFirstThunk);
        auto* slots = at<IMAGE_THUNK_DATA>(module, d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                at<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (_stricmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                write_slot(slots, replacement);
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace driver
