// SPDX-License-Identifier: MIT
// ZELUTL16_API marks the classes and functions that the shared library
// exports. The library is built with hidden visibility, so everything else
// (the helpers in zel::detail, file-local code) stays out of its dynamic
// symbol table: programs cannot come to depend on it, the dynamic linker has
// fewer symbols to resolve at startup, and calls inside the library need no
// indirection.
//
//     class ZELUTL16_API TExample { ... };      // a public class: all its members
//     ZELUTL16_API int Example(int value);      // a public free function
//
// Internal code stays unmarked. The marks hold in a static build too: a
// shared library of yours that links the static one exports the marked
// classes and functions along with its own.
#ifndef ZELUTILS_EXPORT_H
#define ZELUTILS_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define ZELUTL16_API __attribute__((visibility("default")))
#else
#define ZELUTL16_API
#endif

#endif  // ZELUTILS_EXPORT_H
