#!/usr/bin/env bash
# Cross-builds the 64-bit Windows VST 3 in Release with Debian's mingw-w64 and names the folder that holds
# the bundle. The static libpng and libjpeg the framework's image loaders need are built once from Debian's
# source packages, GoogleTest from Debian's sources, all kept in the build folder for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

root="$PWD"
build="$root/build/windows"
deps="$build/deps"
prefix="$deps/prefix"
jobs="${VESKARO_JOBS:-4}"
toolchain="$root/cmake/WindowsToolchain.cmake"

bash scripts/setup.sh g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 googletest dpkg-dev

# A private apt set-up whose only entries are the machine's Debian ones as source entries, so that
# `apt-get source` works without touching the machine's own apt configuration.
private_apt()
{
    local apt="$deps/apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : > "$apt/sources.list"
    cat > "$apt/apt.conf" <<CONF
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "root";
CONF
    # deb822 stanzas and one-line entries that point at Debian's archive, turned into source entries.
    local sources=""
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        sources+="$(awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*debian/' "$file" | sed 's/^Types:.*/Types: deb-src/')"$'\n\n'
    done
    printf '%s' "$sources" > "$apt/sources.list.d/debian-src.sources"
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb\s.*debian' /etc/apt/sources.list | sed 's/^deb\s/deb-src /' > "$apt/sources.list" || true
    fi
    export APT_CONFIG="$apt/apt.conf"
    apt-get update -qq
}

# Unpacks Debian's source of a package into $deps/src; when the newest version's files are missing from the
# archive (it happened with a security update), the version before it is taken.
fetch_source()
{
    local package="$1" version
    mkdir -p "$deps/src"
    # What an interrupted run left would stop the unpacking.
    rm -rf "$deps/src/$package"[-_]*
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -Vru); do
        if (cd "$deps/src" && apt-get source -qq "$package=$version" >/dev/null); then
            find "$deps/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
            return 0
        fi
        echo "$package $version could not be fetched; trying the version before it" >&2
    done
    echo "no source of $package could be fetched" >&2
    return 1
}

cmake_windows()
{
    cmake -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DVESKARO_WINDOWS_DEPS="$prefix" \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
}

build_jpeg()
{
    local source
    source="$(fetch_source libjpeg-turbo)"
    cmake_windows -S "$source" -B "$deps/build/jpeg" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
    cmake --build "$deps/build/jpeg" --target install -j "$jobs" >/dev/null
    # The framework's loader defines JPEG_INTERNALS and so includes jpegint.h.
    cp "$source/jpegint.h" "$prefix/include/"
    # The framework includes jpeglib.h inside a namespace after <rpcndr.h> has declared a global boolean, so
    # the guarded typedef would be skipped and its namespace would lack one.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$prefix/include/jconfig.h"
    grep -q "typedef unsigned char boolean;" "$prefix/include/jconfig.h"
}

build_png()
{
    local source
    source="$(fetch_source libpng1.6)"
    cmake_windows -S "$source" -B "$deps/build/png" -DPNG_SHARED=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF >/dev/null
    cmake --build "$deps/build/png" --target install -j "$jobs" >/dev/null
}

build_gtest()
{
    cmake_windows -S /usr/src/googletest -B "$deps/build/gtest" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$deps/build/gtest" --target install -j "$jobs" >/dev/null
}

for library in jpeg png gtest; do
    if [ ! -f "$prefix/.$library-built" ]; then
        echo "Building $library for Windows"
        [ "$library" = gtest ] || [ -n "${private_apt_ready:-}" ] || { private_apt && private_apt_ready=1; }
        "build_$library"
        touch "$prefix/.$library-built"
    fi
done

# A 64-bit DLL that a Windows host can load as it is: every DLL it imports is part of Windows.
check_dll()
{
    local dll="$1" headers imported name unexpected=()
    headers="$(x86_64-w64-mingw32-objdump -p "$dll")"
    grep -qE '^Magic\s+020b\s+\(PE32\+\)' <<< "$headers" || { echo "$dll is no PE32+ image" >&2; return 1; }
    sed -n '/^Characteristics/,/^$/p' <<< "$headers" | grep -qx $'\tDLL' || { echo "$dll is no DLL" >&2; return 1; }
    imported="$(sed -n 's/^\s*DLL Name: //p' <<< "$headers")"
    for name in $imported; do
        grep -qixF "$name" <<< "$windows_dlls" || unexpected+=("$name")
    done
    if [ ${#unexpected[@]} -gt 0 ]; then
        echo "$dll needs DLLs that are not part of Windows: ${unexpected[*]}" >&2
        return 1
    fi
    echo "$(basename "$dll"): PE32+ DLL importing only Windows system DLLs:" $imported
}

windows_dlls="advapi32.dll comdlg32.dll crypt32.dll d2d1.dll d3d11.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll
iphlpapi.dll kernel32.dll msvcrt.dll netapi32.dll ole32.dll oleaut32.dll opengl32.dll rpcrt4.dll setupapi.dll
shell32.dll shlwapi.dll user32.dll version.dll wininet.dll winmm.dll ws2_32.dll wsock32.dll"
windows_dlls="$(tr -s ' \n' '\n' <<< "$windows_dlls")"

juce_dir="$(dirname "$(dpkg -L juce-modules-source | grep -m 1 '/JUCEConfig.cmake$')")"
cmake_windows -S . -B "$build" -DJUCE_DIR="$juce_dir"
# Nothing of the cross build may be copied out of the build folder.
if grep -q -- '-Ddest=' "$build/build.ninja"; then
    echo "the Windows build would copy the bundle out of $build" >&2
    exit 1
fi
cmake --build "$build" --target Veskaro52_VST3 -j "$jobs"

bundle="$build/Veskaro52_artefacts/Release/VST3/VESKARO 52.vst3"
check_dll "$bundle/Contents/x86_64-win/VESKARO 52.vst3"
echo "Windows VST 3 bundle (64-bit): $bundle"
echo "Copy it into C:\\Program Files\\Common Files\\VST3 on a Windows machine."
