# SPDX-FileCopyrightText: 2026 Seed a860c97e maintainers <maintainers@users.noreply.c-seed-a860c97e.example>
# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm with Debian's cross compilers:
#   cmake -S . -B build-arm64 -G Ninja --toolchain cmake/aarch64-linux-gnu.cmake
# Needs g++-aarch64-linux-gnu and, from the arm64 architecture,
# libc6-dev:arm64 and libgtest-dev:arm64 (the tests' GoogleTest, built by
# Debian for arm64 and the same version as the host's); scripts/test
# installs them, and scripts/ensure-packages adds the architecture to dpkg.
# Tests run under qemu-aarch64-static (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tandrel_triplet aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${tandrel_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tandrel_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${tandrel_triplet})

# The C library linked into the static programs is Debian's own arm64 one
# (libc6-dev:arm64, the same version as the host's, with its security
# updates), not the older copy the cross compilers depend on
# (libc6-dev-arm64-cross, under /usr/aarch64-linux-gnu), which they would
# otherwise search first. Headers: the whole search list is given, in the
# compiler's own order, with the multiarch directories in place of the
# cross copy; -isystem puts it before the compiler's built-in list. These
# variables, unlike CMAKE_<LANG>_FLAGS, survive flags given on the command
# line or the environment (a Debian package build passes Debian's).
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpversion
                OUTPUT_VARIABLE tandrel_gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE tandrel_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(tandrel_cxx_include /usr/${tandrel_triplet}/include/c++/${tandrel_gcc_version})
set(tandrel_libc_include /usr/include/${tandrel_triplet} /usr/include)
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${tandrel_gcc_include} ${tandrel_libc_include})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${tandrel_cxx_include} ${tandrel_cxx_include}/${tandrel_triplet} ${tandrel_cxx_include}/backward
    ${tandrel_gcc_include} ${tandrel_libc_include})
# Libraries and start files: -B makes the compiler look in the multiarch
# directory first for crt1.o and friends and, as a -L, for libc.a. The
# compiler's own libgcc and libstdc++ are not there and still come from it.
set(CMAKE_C_STANDARD_LIBRARIES "-B/usr/lib/${tandrel_triplet}/")
set(CMAKE_CXX_STANDARD_LIBRARIES "-B/usr/lib/${tandrel_triplet}/")

# Tests and build-time helpers run under user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Libraries and headers of the target come from the multiarch locations
# only; programs (the compiler's helpers) from the host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
