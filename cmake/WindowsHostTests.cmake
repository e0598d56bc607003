# The Windows build's tests: the portable host tests, run under wine against the Windows bundle as a Windows
# host loads it. The in-process tests and the host tests that drive the X display from inside the host
# with xdotool stay on Linux.
file (GLOB VESKARO_WINDOWS_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/host/*.cpp")
list (REMOVE_ITEM VESKARO_WINDOWS_HOST_TEST_SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/host/EditorEndToEndTest.cpp")

set (VESKARO_WINDOWS_OUTPUT_DIR "${CMAKE_BINARY_DIR}/test-output")

veskaro_add_host_test ("${VESKARO_WINDOWS_HOST_TEST_SOURCES}" "Z:" juce::juce_audio_processors)
gtest_discover_tests (veskaro_host_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 TEST_PREFIX "windows."
    TEST_FILTER "-EditorWindow.*")

# The window tests read the screen, which is photographed from outside the host while they run.
add_test (NAME windows.EditorWindow
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/windows/screenshot-while-running.sh"
        "${VESKARO_WINDOWS_OUTPUT_DIR}/editor-window-wine.png"
        "${CMAKE_CROSSCOMPILING_EMULATOR}" "$<TARGET_FILE:veskaro_host_test>" "--gtest_filter=EditorWindow.*")
