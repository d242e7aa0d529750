// A buffer in front of an output stream for the text of values: a value, an
// aggregate or a whole instance line is formatted into it piece by piece and
// handed to the stream in large writes, so that no piece pays for the
// stream's checks and virtual calls of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>

#include "dxsdmstep/platform/export.h"

class DXSDMSTEP_API KIVDXSdaiTextSink {
 public:
  // The stream's precision and flags are taken now: they decide the form of
  // every REAL written through the sink.
  explicit KIVDXSdaiTextSink(std::ostream& os)
      : os_(os), flags_(os.flags()), precision_(os.precision()) {}
  ~KIVDXSdaiTextSink() { Flush(); }
  KIVDXSdaiTextSink(const KIVDXSdaiTextSink&) = delete;
  KIVDXSdaiTextSink& operator=(const KIVDXSdaiTextSink&) = delete;

  void Put(char c) {
    if (size_ == kCapacity) Flush();
    buffer_[size_++] = c;
  }
  void Write(const char* text, size_t n) {
    if (n > kCapacity - size_) {
      Flush();
      if (n > kCapacity) {
        os_.write(text, static_cast<std::streamsize>(n));
        return;
      }
    }
    char* to = buffer_ + size_;
    size_ += n;
    // Most pieces are a few bytes: a loop costs less than the call.
    if (n <= 16) {
      for (size_t i = 0; i < n; ++i) to[i] = text[i];
    } else {
      std::memcpy(to, text, n);
    }
  }
  // Room for n bytes (n at most kReserveLimit); Commit the bytes used.
  char* Reserve(size_t n) {
    if (n > kCapacity - size_) Flush();
    return buffer_ + size_;
  }
  void Commit(size_t n) { size_ += n; }
  // Hands what the sink holds to the stream.
  void Flush() {
    if (size_) {
      os_.write(buffer_, static_cast<std::streamsize>(size_));
      size_ = 0;
    }
  }

  std::ostream& Stream() { return os_; }
  std::ios_base::fmtflags Flags() const { return flags_; }
  std::streamsize Precision() const { return precision_; }

  static constexpr size_t kReserveLimit = 512;

 private:
  static constexpr size_t kCapacity = 8192;
  std::ostream& os_;
  std::ios_base::fmtflags flags_;
  std::streamsize precision_;
  size_t size_ = 0;
  char buffer_[kCapacity];
};
