# Cross build for 64-bit Arm Linux (a Raspberry Pi with a 64-bit system) with
# Debian's cross compiler; programs run under qemu-user, so ctest and test
# discovery work on an x86 machine.
#
# Libraries come from two places: the cross compiler's own C and C++ runtime
# under /usr/aarch64-linux-gnu, and Debian's arm64 packages (Qt and what it
# needs) installed side by side with the host's through multiarch, under
# /usr/lib/aarch64-linux-gnu. Qt's tools (moc, rcc, uic) are the host's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# "/" lets find_package see the multiarch directories; the searches under it
# stay within the aarch64 ones, as CMAKE_LIBRARY_ARCHITECTURE names them.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt looks for its build tools in a host installation of the same version.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# With Debian's arm64 C library installed (multiarch), the emulator takes the
# whole run time from there: its loader and libc must be one build, and Qt's
# arm64 libraries were built against it. Without it (a telemetry-only build
# on a machine without the arm64 packages) the cross compiler's copy serves.
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
endif()
