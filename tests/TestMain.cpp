#include "FrameworkAssertions.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Debug builds hand the framework's assertions to the logger, which fails the running test with them.
class AssertionsFailTheTest : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        std::cerr << message << std::endl;

        if (message.startsWith ("JUCE Assertion failure") && ! ExpectedFrameworkAssertions::active())
            ADD_FAILURE() << message;
    }
};

// The parameter tree starts a timer and the editor needs the message manager.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juce::Logger::setCurrentLogger (&logger);
        juceInit = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceInit.reset();
        juce::Logger::setCurrentLogger (nullptr);
    }

private:
    AssertionsFailTheTest logger;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInit;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
    return RUN_ALL_TESTS();
}
