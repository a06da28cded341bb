// Carries the kernel tests' precompiled headers, which every kernel test program reuses.
