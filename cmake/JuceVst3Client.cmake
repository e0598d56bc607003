# The framework's VST 3 client, as the package installs it, can be crashed by a damaged saved state or
# a block larger than the host announced, and lets a program chosen just before a restore win over the
# restored sound. The plug-in is built with a copy of the client carrying the mends of
# juce-vst3-client.patch (described at its top); the installed module stays untouched and its headers
# are still the ones used. Nothing here depends on the platform built for.

find_program (VESKARO_PATCH_PROGRAM patch)

function (veskaro_mend_vst3_client)
    set (patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/juce-vst3-client.patch")
    set (client_files juce_audio_plugin_client_VST3.cpp VST3/juce_VST3_Wrapper.cpp)

    get_target_property (sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list (FILTER sources INCLUDE REGEX "juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$")
    list (LENGTH sources found)

    if (NOT found EQUAL 1)
        message (FATAL_ERROR "The framework's VST 3 client source was not found among the sources of "
                             "juce_audio_plugin_client_VST3, so cmake/juce-vst3-client.patch cannot be applied.")
    endif()

    if (NOT VESKARO_PATCH_PROGRAM)
        message (FATAL_ERROR "The 'patch' program is needed to mend the framework's VST 3 client "
                             "(bash scripts/setup.sh installs it).")
    endif()

    get_filename_component (module_dir "${sources}" DIRECTORY)
    set (staging "${CMAKE_CURRENT_BINARY_DIR}/juce-vst3-client-staging")
    set (mended "${CMAKE_CURRENT_BINARY_DIR}/juce-vst3-client/juce_audio_plugin_client")
    file (REMOVE_RECURSE "${staging}")

    foreach (client_file IN LISTS client_files)
        file (READ "${module_dir}/${client_file}" text)
        string (REPLACE "\r\n" "\n" text "${text}")
        file (WRITE "${staging}/juce_audio_plugin_client/${client_file}" "${text}")
    endforeach()

    execute_process (COMMAND "${VESKARO_PATCH_PROGRAM}" --batch --forward --no-backup-if-mismatch -p1 -i "${patch_file}"
                     WORKING_DIRECTORY "${staging}"
                     RESULT_VARIABLE result
                     OUTPUT_VARIABLE output
                     ERROR_VARIABLE output)

    if (NOT result EQUAL 0)
        message (FATAL_ERROR "cmake/juce-vst3-client.patch no longer applies to the framework's VST 3 client "
                             "in ${module_dir} (it was made for JUCE 7.0.5; this is JUCE ${JUCE_VERSION}). "
                             "Check whether the framework mends these faults itself, then remake or drop the "
                             "patch. patch said:\n${output}")
    endif()

    # Copied only when changed, so a new configure does not rebuild the client.
    foreach (client_file IN LISTS client_files)
        configure_file ("${staging}/juce_audio_plugin_client/${client_file}" "${mended}/${client_file}" COPYONLY)
    endforeach()

    get_target_property (all_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list (TRANSFORM all_sources REPLACE ".*juce_audio_plugin_client/juce_audio_plugin_client_VST3\\.cpp$"
                                        "${mended}/juce_audio_plugin_client_VST3.cpp")
    set_property (TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${all_sources}")
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                  "${patch_file}" "${module_dir}/juce_audio_plugin_client_VST3.cpp" "${module_dir}/VST3/juce_VST3_Wrapper.cpp")
endfunction()
