# Cross-compiling for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu against the arm64
# packages (dpkg --add-architecture arm64; libsdl2-dev:arm64 libxmp-dev:arm64 libpng-dev:arm64).
# The programs run on such a machine, or here under qemu-user: scripts/cross_check.sh.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch: the arm64 libraries lie in /usr/lib/aarch64-linux-gnu beside the build
# machine's, the headers are shared.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# pkg-config reads the arm64 packages' .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
# Programs the build runs itself (the asset builder making the data, the tests) go through
# qemu, with the arm64 C library that the arm64 packages installed: its loader
# /lib/ld-linux-aarch64.so.1 and its libc.so.6 in /lib/aarch64-linux-gnu, one glibc build.
# Not -L /usr/aarch64-linux-gnu: that prefix gives the cross compiler's own loader, while the
# programs' libraries (libxmp, libpng, SDL2) and the loader cache still bring the multiarch
# libc.so.6, and the two builds need not agree on the loader's private data (Debian's
# libc6-arm64-cross 2.36-8cross1 against libc6:arm64 2.36-9+deb12u15: pthread_create walks its
# stack cache at another offset and never returns).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
