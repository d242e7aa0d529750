#include <clocale>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "exchange/exchange_structure.h"
#include "header/header_output.h"
#include "platform/sdai/error.h"
#include "platform/sys/unicode_string.h"
#include "writer/output_path.h"
#include "writer/write_visitor.h"

namespace {

// The file stream's buffer: large enough that writing costs formatting,
// not system calls.
constexpr size_t kFileBufferSize = size_t{1} << 20;

// Precision 12 and the flags of the value output, for the time of a write.
class StreamSettings {
 public:
  explicit StreamSettings(std::ostream& os) : os_(os), precision_(os.precision()), flags_(os.flags()) {
    os.precision(12);
    os.setf(std::ios_base::uppercase | std::ios_base::showpoint | std::ios_base::left | std::ios_base::dec);
  }
  ~StreamSettings() {
    os_.precision(precision_);
    os_.flags(flags_);
  }
  StreamSettings(const StreamSettings&) = delete;
  StreamSettings& operator=(const StreamSettings&) = delete;

 private:
  std::ostream& os_;
  std::streamsize precision_;
  std::ios_base::fmtflags flags_;
};

// The numeric locale "C" for the time of a write; the caller's is put back
// by name.
class NumericLocaleC {
 public:
  NumericLocaleC() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = current ? current : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~NumericLocaleC() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  NumericLocaleC(const NumericLocaleC&) = delete;
  NumericLocaleC& operator=(const NumericLocaleC&) = delete;

 private:
  std::string saved_;
};

void PrintFailure(const std::string& what) {
  const char* stars = " ***************************************************** ";
  std::cout << std::endl;
  std::cout << stars << std::endl;
  std::cout << " ***     WRITE STEP FILE : " << what << "  *** " << std::endl;
  std::cout << stars << std::endl;
}

void PrintCannotOpen(const char* name) { PrintFailure(std::string("CANNOT OPEN FILE  ") + name); }

}  // namespace

std::string KIVDXSDMStepOutputPath(const char* utf8, size_t size) {
  if (size >= (size_t{1} << 31))
    throw std::system_error(std::make_error_code(std::errc::filename_too_long), "file name too long");
  if (!kiv_utf8::IsValid(utf8, size))
    throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), "file name is not valid UTF-8");
  return std::string(utf8, size);
}

int DXSDMStepExchangeStructure::WriteExchangeStructure(const char* fileName) const {
  DXSdaiTRSGuard guard;
  // Before anything is opened: a file that exists stays as it was.
  if (const std::string unwritable = exchangeStructure->UnwritableValue(); !unwritable.empty()) {
    PrintFailure(unwritable);
    return 3;
  }
  const char* name = fileName;
  if (!name) {
    // A name that came with a read file is that file's say: a header must
    // not decide which file of the host is overwritten.
    const DXSDMStepFileName* header = FileName();
    if (header->TestName().Value() && !header->NameCameFromFile()) name = header->Name();
    if (!name) {
      exchangeStructure->WriteHeaderInstances(std::cout);
      return 0;
    }
  }
  const std::string path = KIVDXSDMStepOutputPath(name, std::strlen(name));

  // The buffer outlives the stream that uses it.
  std::unique_ptr<char[]> buffer(new char[kFileBufferSize]);
  std::ofstream out;
  out.rdbuf()->pubsetbuf(buffer.get(), static_cast<std::streamsize>(kFileBufferSize));
  out.open(path, std::ios_base::out | std::ios_base::trunc);
  if (!out.is_open() || out.fail()) {
    PrintCannotOpen(name);
    return 1;
  }
  exchangeStructure->WriteHeaderInstances(out);
  // Most of the text is still in the buffer: a failure to write it out
  // belongs to the result, not to the close.
  out.flush();
  if (out.fail()) return 2;
  out.close();
  return 0;
}

void KIVDXSDMStepExchangeStructure::WriteHeaderInstances(std::ostream& os) const {
  DXSdaiTRSGuard guard;
  output = &os;
  StreamSettings settings(os);
  NumericLocaleC locale;
  os << "ISO-10303-21;\n";
  WriteHeaderSection(header->FileHeader(), os);
  WriteDataInstances();
  os << "END-ISO-10303-21;\n";
}

void KIVDXSDMStepExchangeStructure::WriteDataInstances() const {
  if (!output) return;
  DXSdaiTRSGuard guard;
  std::ostream& os = *output;
  os << "DATA;\n";
  if (model && model->TestContents()) {
    DXSDMStepWriteVisitor visitor(const_cast<KIVDXSDMStepExchangeStructure*>(this), output, shortNames);
    model->acceptModelVisitor(&visitor);
    visitor.Flush();
  }
  os << "ENDSEC;\n";
}
