#ifndef PROTO_SYSTEM_MACROS_H
#define PROTO_SYSTEM_MACROS_H

// The C library defines major() and minor() as function-like macros (glibc in <sys/sysmacros.h>,
// macOS in <sys/types.h>), which would rewrite the accessors of proto::Version. The headers that
// define them are included here first, so that a later inclusion is a no-op, and the macros are
// removed: the generated code then compiles whatever order a file includes its headers in.
// Every schema header "proto/<name>.h" includes this before its "proto/<name>.pb.h".

#include <sys/types.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#undef major
#undef minor

#endif  // PROTO_SYSTEM_MACROS_H
