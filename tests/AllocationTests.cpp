#include "EditorTestAccess.h"
#include "VeskaroProcessor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
    #define VESKARO_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer)
        #define VESKARO_COUNT_THROUGH_SANITIZER 1
    #endif
#endif

namespace
{
// Only the thread that sets the flag is counted: the framework's timer thread may allocate meanwhile.
// Plain thread-locals of the program itself: reading them allocates nothing, even inside malloc.
thread_local bool countingAllocations = false;
thread_local int allocationCount = 0;

void noteAllocation() noexcept
{
    if (countingAllocations)
        ++allocationCount;
}
} // namespace

#if VESKARO_COUNT_THROUGH_SANITIZER

// AddressSanitizer owns malloc and operator new and checks that each is paired with its own release:
// both are left to it, and its hooks see every allocation, whichever way it was made.
// The sanitizer runtime's own entry (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, std::size_t),
                                                          void (*freeHook) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t) { noteAllocation(); }
void freeHook (const volatile void*) {}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace

#else

// The C library's allocator under the names the framework and the standard library call: every
// malloc, calloc, realloc and aligned allocation of the program passes here.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* memory, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_realloc (memory, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** memory, std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        *memory = __libc_memalign (alignment, size);
        return *memory != nullptr ? 0 : ENOMEM;
    }
}

// Every form of operator new and delete, so that no pair mixes this allocator with another: each new
// takes its memory from the counted functions above, each delete gives it back with free.
namespace
{
void* allocate (std::size_t size)
{
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto align = std::max ((std::size_t) alignment, sizeof (void*));

    // aligned_alloc wants the size to be a multiple of the alignment.
    if (auto* memory = std::aligned_alloc (align, (std::max<std::size_t> (size, 1) + align - 1) / align * align))
        return memory;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return allocateAligned (size, alignment);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept { return operator new (size, alignment, tag); }

void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free (memory); }

#endif

namespace
{
// Through a volatile pointer, so that no allocation below is optimised away with its release.
template <typename T>
T* kept (T* memory)
{
    T* volatile sink = memory;
    return sink;
}

// Counts the allocations made on this thread while it runs.
template <typename Allocation>
int allocationsMadeBy (Allocation&& allocation)
{
    allocationCount = 0;
    countingAllocations = true;
    allocation();
    countingAllocations = false;
    return allocationCount;
}

int allocationsIn (VeskaroProcessor& instrument, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    return allocationsMadeBy ([&]
                              { instrument.processBlock (buffer, midi); });
}
} // namespace

TEST (AudioThread, SteadyPlayAllocatesNothing)
{
    for (const bool mono : { false, true })
    {
        VeskaroProcessor instrument;
        instrument.prepareToPlay (48000.0, 512);

        // The host's edit controller changes programs, but a host may drive it from its audio thread.
        // By then the client has long asked for the programs, which built the bank.
        ASSERT_EQ (instrument.getNumPrograms(), 20);
        EXPECT_EQ (allocationsMadeBy ([&instrument]
                                      { instrument.setCurrentProgram (5); }),
                   0);

        instrument.setParameterValue ("mode", mono ? 1.0f : 0.0f);
        instrument.setParameterValue ("delay", 0.5f);
        instrument.setParameterValue ("dsync", 2.0f);

        // The window is open: its keyboard listens to the keyboard state from the audio thread.
        const auto editor = openEditor (instrument);
        ASSERT_NE (editor, nullptr);

        juce::AudioBuffer<float> buffer (2, 512);

        // Room for the block's events as the framework's VST 3 client gives it, cleared every block.
        juce::MidiBuffer midi;
        midi.ensureSize (2048);

        // The events of a busy performance: chords beyond eight voices, the pedal holding note-offs,
        // both wheels, and everything released at the end.
        const auto fillWithPlaying = [&midi] (int firstNote)
        {
            midi.clear();

            for (int i = 0; i < 12; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, firstNote + i, (juce::uint8) (40 + i)), i * 8);

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 110);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 120);

            for (int i = 0; i < 12; ++i)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, firstNote + i), 130 + i * 4);
                midi.addEvent (juce::MidiMessage::noteOn (2, firstNote + i, (juce::uint8) 0), 131 + i * 4);
            }

            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 300);
            midi.addEvent (juce::MidiMessage::noteOn (1, firstNote, (juce::uint8) 100), 310);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 400);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 401);
        };

        // A light warm-up: the busier blocks after it must not need more room than prepareToPlay gave.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 20);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 30);
        instrument.keyboardState.noteOn (1, 72, 0.5f);
        instrument.keyboardState.noteOff (1, 72, 0.0f);
        instrument.processBlock (buffer, midi);

        for (int block = 0; block < 8; ++block)
        {
            SCOPED_TRACE ((mono ? "mono, block " : "poly, block ") + juce::String (block));

            // Every other block switches between poly and mono; the others change the program, as the
            // host's program list or the preset box do between blocks.
            if (block % 2 == 0)
                instrument.setParameterValue ("mode", mono == (block % 4 == 0) ? 1.0f : 0.0f);
            else
                instrument.setCurrentProgram (block * 3 % instrument.getNumPrograms());

            // Keys clicked on the on-screen keyboard meanwhile, merged into the block on the audio thread.
            for (int key = 0; key < 4; ++key)
            {
                instrument.keyboardState.noteOn (1, 48 + block + key * 5, 0.7f);

                if (key % 2 == 1)
                    instrument.keyboardState.noteOff (1, 48 + block + key * 5, 0.0f);
            }

            fillWithPlaying (36 + block * 7);
            EXPECT_EQ (allocationsIn (instrument, buffer, midi), 0);
        }
    }
}

TEST (AudioThread, CountingSeesEveryKindOfAllocation)
{
    const struct
    {
        const char* kind;
        int (*allocation)();
    } rows[] {
        { "new", []
          { return allocationsMadeBy ([]
                                      { delete kept (new int (1)); }); } },
        { "new[]", []
          { return allocationsMadeBy ([]
                                      { delete[] kept (new int[4]); }); } },
        { "nothrow new", []
          { return allocationsMadeBy ([]
                                      { delete kept (new (std::nothrow) int (1)); }); } },
        { "aligned new", []
          {
              struct alignas (64) Aligned
              {
                  float values[16];
              };
              return allocationsMadeBy ([]
                                        { delete kept (new Aligned()); });
          } },
        { "malloc", []
          { return allocationsMadeBy ([]
                                      { std::free (kept (std::malloc (16))); }); } },
        { "calloc", []
          { return allocationsMadeBy ([]
                                      { std::free (kept (std::calloc (4, 4))); }); } },
        { "realloc", []
          {
              auto* memory = std::malloc (16);
              const auto count = allocationsMadeBy ([&memory]
                                                    { memory = kept (std::realloc (memory, 4096)); });
              std::free (memory);
              return count;
          } },
        { "a growing vector", []
          { return allocationsMadeBy ([]
                                      { std::vector<int> (4).resize (100); }); } },
    };

    for (const auto& row : rows)
        EXPECT_GE (row.allocation(), 1) << row.kind;
}
