#pragma once

#include <cstdlib>
#include <new>

// Replaces the global allocation functions to count what one thread allocates. Include it in one file of a
// test program only: the replacements are defined here.
namespace allocations
{
// Only the thread that sets the flag is counted: the framework's timer thread, or a loaded plug-in's
// message thread, may allocate meanwhile.
inline thread_local bool counting = false;
inline thread_local int count = 0;

inline void* allocate (std::size_t size)
{
    if (counting)
        ++count;

    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

// The allocations that the function makes on this thread.
template <typename Function>
int countIn (Function&& function)
{
    count = 0;
    counting = true;
    function();
    counting = false;
    return count;
}
} // namespace allocations

void* operator new (std::size_t size) { return allocations::allocate (size); }
void* operator new[] (std::size_t size) { return allocations::allocate (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
