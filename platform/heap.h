// Memory for modules: the one block a radio keeps (its preset record).
//
// On Windows it is the process heap of KERNEL32, which every Windows from 95
// on exports (the 32-bit modules link no C runtime, whose malloc is in a DLL
// the first Windows 95 lacks). The three routines are declared here by their
// symbols, apart from the system's own declarations. Elsewhere it is the C
// library's malloc and free.
//
// Without even a preset record's few bytes the host can't go on either, so a
// failed allocation stops the process: on Windows the heap raises its
// out-of-memory exception (HEAP_GENERATE_EXCEPTIONS), elsewhere abort().
#pragma once

#include <cstddef>

#if defined(_WIN32)

// A KERNEL32 routine's symbol: __stdcall names carry a leading underscore
// and their arguments' size on 32-bit Windows ("_HeapAlloc@12").
#if defined(_WIN64)
#define PLATFORM_KERNEL32_SYMBOL(name, argument_bytes) #name
#else
#define PLATFORM_KERNEL32_SYMBOL(name, argument_bytes) "_" #name "@" #argument_bytes
#endif

extern "C" {
// The process's default heap.
void* __stdcall kernel32_get_process_heap() __asm__(PLATFORM_KERNEL32_SYMBOL(GetProcessHeap, 0));
// A block of `size` bytes from `heap`.
void* __stdcall kernel32_heap_alloc(void* heap, unsigned long flags,
                                    size_t size) __asm__(PLATFORM_KERNEL32_SYMBOL(HeapAlloc, 12));
// Gives a block back to `heap`; non-zero when it was one of its blocks.
int __stdcall kernel32_heap_free(void* heap, unsigned long flags,
                                 void* block) __asm__(PLATFORM_KERNEL32_SYMBOL(HeapFree, 12));
}

namespace platform {

// HeapAlloc raises STATUS_NO_MEMORY instead of giving null.
inline constexpr unsigned long heap_generate_exceptions = 0x00000004;

// A block of `size` bytes, never null.
inline void* allocate(size_t size) {
    return kernel32_heap_alloc(kernel32_get_process_heap(), heap_generate_exceptions, size);
}

// Gives back a block that allocate made; null is left alone.
inline void release(void* block) {
    if (block != nullptr) {
        kernel32_heap_free(kernel32_get_process_heap(), 0, block);
    }
}

} // namespace platform

#else

#include <cstdlib>

namespace platform {

// A block of `size` bytes, never null.
inline void* allocate(size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) {
        std::abort();
    }
    return block;
}

// Gives back a block that allocate made; null is left alone.
inline void release(void* block) {
    std::free(block);
}

} // namespace platform

#endif
