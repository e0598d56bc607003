# The Windows build's tests: the portable host tests, run under wine against the Windows bundle as a Windows
# host loads it. The in-process tests and the host tests that drive the X display from inside the host
# with xdotool stay on Linux.
file (GLOB VESKARO_WINDOWS_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp")
list (REMOVE_ITEM VESKARO_WINDOWS_HOST_TEST_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/host/EditorEndToEndTest.cpp")

# wine shows the machine's root as drive Z:.
set (VESKARO_WINDOWS_OUTPUT_DIR "${CMAKE_BINARY_DIR}/test-output")

juce_add_console_app (veskaro_host_test)
target_sources (veskaro_host_test PRIVATE
    ${VESKARO_WINDOWS_HOST_TEST_SOURCES}
    "${CMAKE_CURRENT_SOURCE_DIR}/TestMain.cpp")
target_compile_definitions (veskaro_host_test PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    VESKARO_BUNDLE_PATH="Z:$<TARGET_FILE_DIR:Veskaro52_VST3>/../.."
    VESKARO_TEST_OUTPUT_DIR="Z:${VESKARO_WINDOWS_OUTPUT_DIR}")
target_include_directories (veskaro_host_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/host")
target_link_libraries (veskaro_host_test PRIVATE
    juce::juce_audio_processors
    GTest::gtest
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
add_dependencies (veskaro_host_test Veskaro52_VST3)
gtest_discover_tests (veskaro_host_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "windows."
    TEST_FILTER "-EditorWindow.*")

# The window tests read the screen, which is photographed from outside the host while they run.
add_test (NAME windows.EditorWindow
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows/screenshot-while-running.sh"
        "${VESKARO_WINDOWS_OUTPUT_DIR}/editor-window-wine.png"
        "${CMAKE_CROSSCOMPILING_EMULATOR}" "$<TARGET_FILE:veskaro_host_test>" "--gtest_filter=EditorWindow.*")
