// Workarounds for a compiler that is plainly wrong, each for that compiler only and
// used only around the functions where it fires.
//   GLZP_STRING_RESTRICT_QUIET_BEGIN / _END   g++'s false -Wrestrict in std::string
//   GLZP_STRING_UNINIT_QUIET_BEGIN / _END     g++'s false -Wmaybe-uninitialized in one
#pragma once

// g++ 12 at -O3 reports -Wrestrict inside std::string's character copy when a short
// literal is assigned or prepended and the copy is inlined (GCC bug 105329): the two
// ranges can never overlap. Wrap the function where it fires; other compilers see
// nothing.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define GLZP_STRING_RESTRICT_QUIET_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define GLZP_STRING_RESTRICT_QUIET_END _Pragma("GCC diagnostic pop")
#else
#define GLZP_STRING_RESTRICT_QUIET_BEGIN
#define GLZP_STRING_RESTRICT_QUIET_END
#endif

// g++ 12 at -O2 and above reports -Wmaybe-uninitialized inside std::string's character
// copy when a short literal is assigned to a string member of a struct made just before
// (GCC bug 105562): the short string's own buffer is always set. Wrap the function where
// it fires; other compilers see nothing.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#define GLZP_STRING_UNINIT_QUIET_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define GLZP_STRING_UNINIT_QUIET_END _Pragma("GCC diagnostic pop")
#else
#define GLZP_STRING_UNINIT_QUIET_BEGIN
#define GLZP_STRING_UNINIT_QUIET_END
#endif
