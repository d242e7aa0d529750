// Output of the writer's own punctuation and names straight into the
// stream's buffer: the data section writes several of them per value, and
// the stream's sentry for each would cost more than the character.
#pragma once

#include <cstddef>
#include <ostream>

inline void KIVDXSDMStepWriteChar(std::ostream& os, char c) {
  std::streambuf* sb = os.rdbuf();
  if (!os.good() || !sb) {
    os.setstate(std::ios_base::failbit);
    return;
  }
  if (std::char_traits<char>::eq_int_type(sb->sputc(c), std::char_traits<char>::eof()))
    os.setstate(std::ios_base::badbit);
}

inline void KIVDXSDMStepWriteText(std::ostream& os, const char* text, size_t size) {
  std::streambuf* sb = os.rdbuf();
  if (!os.good() || !sb) {
    os.setstate(std::ios_base::failbit);
    return;
  }
  const auto n = static_cast<std::streamsize>(size);
  if (sb->sputn(text, n) != n) os.setstate(std::ios_base::badbit);
}
