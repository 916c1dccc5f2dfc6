#pragma once
// NIMBREL_ADDRESS_SANITIZED is defined in a build with AddressSanitizer, by Clang or by GCC.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIMBREL_ADDRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(NIMBREL_ADDRESS_SANITIZED)
#define NIMBREL_ADDRESS_SANITIZED 1
#endif
