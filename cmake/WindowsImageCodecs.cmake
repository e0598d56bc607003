# Debian's framework leaves out its bundled libpng and libjpeg; the image loaders it always compiles link the
# static Windows builds that scripts/build-windows.sh makes from Debian's sources.
find_package (PNG REQUIRED)
find_package (JPEG REQUIRED)
target_link_libraries (juce_graphics INTERFACE PNG::PNG JPEG::JPEG)
