/*
 * Writes one line to standard error from a message, up to three arguments and a source position,
 * skipping null arguments, then returns.
 */
#include "platform/sys/fatal.h"

#include <cstdio>
#include <initializer_list>

void KIVFatalError(const char* message, const char* arg1, const char* arg2, const char* arg3,
                   const char* source, int line) {
  std::fprintf(stderr, "FATAL ERROR: %s", message ? message : "");
  for (const char* a : {arg1, arg2, arg3})
    if (a) std::fprintf(stderr, " %s", a);
  std::fprintf(stderr, " (%s, line %d)\n", source ? source : "?", line);
  std::fflush(stderr);
}
