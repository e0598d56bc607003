#pragma once

#include <atomic>

// Every assertion of the framework fails the test that triggers it. A test that feeds bad input on purpose, which
// the framework asserts about before the instrument refuses it, says so by holding an ExpectedFrameworkAssertions
// while it does.
struct ExpectedFrameworkAssertions
{
    ExpectedFrameworkAssertions() { ++depth(); }
    ~ExpectedFrameworkAssertions() { --depth(); }

    ExpectedFrameworkAssertions (const ExpectedFrameworkAssertions&) = delete;
    ExpectedFrameworkAssertions& operator= (const ExpectedFrameworkAssertions&) = delete;

    static bool active() { return depth() > 0; }

private:
    static std::atomic<int>& depth()
    {
        static std::atomic<int> held { 0 };
        return held;
    }
};
