// Writing a whole exchange structure: destinations, results, stream
// settings and the numeric locale.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "exchange/read_entry_points.h"
#include "platform/sdai/error.h"
#include "writer/output_path.h"
#include "writer/writer_schema.h"

namespace fs = std::filesystem;

namespace {

using writer_test::Data;
using writer_test::HeaderText;

// The blanks at both ends belong to the text, since the tests compare the whole message character
// by character.
const std::string kStars = " ***************************************************** ";

// Builds the message expected on std::cout when a file cannot be opened. The name goes in
// unchanged, so an empty one leaves four blanks between FILE and the closing stars.
std::string CannotOpen(const std::string& name) {
  return "\n" + kStars + "\n ***     WRITE STEP FILE : CANNOT OPEN FILE  " + name + "  *** \n" + kStars + "\n";
}

// Reads in binary so that line ends are compared as they are on disk. A file that cannot be opened
// gives an empty string, which then fails the comparison with the expected text.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// A fresh folder, removed with its contents.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "writer_test_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports a failed removal there and does not throw a
    // filesystem_error out of the destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Counts the direct children only. Zero shows that a refused write left no file behind, not even
  // an empty one.
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

// Takes over std::cout while it lives.
struct CoutCapture {
  // Has to stay declared before old: members are initialised in declaration order, and old's
  // initialiser already uses this stream's buffer.
  std::ostringstream text;
  std::streambuf* old;
  CoutCapture() : old(std::cout.rdbuf(text.rdbuf())) {}
  // Runs before text is destroyed, so std::cout is not left pointing at a dead buffer, even when a
  // failed assertion leaves the test early.
  ~CoutCapture() { std::cout.rdbuf(old); }
};

// A string buffer that notes, whenever text reaches it, the numeric locale
// and whether the runtime's guard is held, and counts flushes.
class ObservingBuf : public std::stringbuf {
 public:
  std::string locales;  // each distinct name seen, in order
  int unguarded = 0;
  int syncs = 0;

 protected:
  // Sees text that arrives as a block, while overflow sees a character that finds no room. A
  // single character that fits the put area is stored without a virtual call and so goes
  // unobserved.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Observe();
    return std::stringbuf::xsputn(s, n);
  }
  int_type overflow(int_type c) override {
    Observe();
    return std::stringbuf::overflow(c);
  }
  // Reached through pubsync, which is what std::flush and std::endl call on a stream's buffer.
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }

 private:
  void Observe() {
    // A null locale argument only asks for the current name and changes nothing.
    const char* name = std::setlocale(LC_NUMERIC, nullptr);
    const std::string n = name ? name : "?";
    // Compares the name with the tail of the list, so a repeat adds nothing but a change back
    // does: C, C, C.UTF-8, C is noted as "C,C.UTF-8,C".
    if (locales.size() < n.size() || locales.compare(locales.size() - n.size(), n.size(), n) != 0)
      locales += (locales.empty() ? "" : ",") + n;
    if (DXSdaiTRSGuard::Depth() == 0) ++unguarded;
  }
};

TEST(WriteExchangeStructure, WholeTextOfAModelWithTwoInstances) {
  Data d;
  d.Put(d.New(d.c, 1), "C1", DXSdaiPrimitiveH(5));
  d.New(d.e, 2);
  EXPECT_EQ(d.Text(), HeaderText("WRITER_TEST") +
                          "DATA;\n"
                          "#1=C(5) ;\n"
                          "#2=E() ;\n"
                          "ENDSEC;\n"
                          "END-ISO-10303-21;\n");
}

TEST(WriteExchangeStructure, EmptyModelAndNoModel) {
  Data d;
  EXPECT_EQ(d.Text(), HeaderText("WRITER_TEST") + "DATA;\nENDSEC;\nEND-ISO-10303-21;\n");

  // There is no model here to supply a schema name, and no Data constructor to fix the time stamp,
  // so both are set by hand to make the text predictable.
  DXSDMStepExchangeStructure none;
  none.FileSchema()->GetListName()->Append(DXSdaiString("NOTHING"));
  none.FileName()->FileName()->timeStamp = "2023-05-17T09:04:31+00:00";
  std::ostringstream os;
  none.ExchangeStructure()->WriteHeaderInstances(os);
  EXPECT_EQ(os.str(), HeaderText("NOTHING") + "DATA;\nENDSEC;\nEND-ISO-10303-21;\n");
}

TEST(WriteExchangeStructure, ToANamedFile) {
  TempDir dir;
  Data d;
  d.New(d.e, 1);
  const fs::path file = dir.path / "out.stp";
  EXPECT_EQ(d.es.WriteExchangeStructure(file.c_str()), 0);
  EXPECT_EQ(ReadFile(file), d.Text());

  // An existing file is emptied first.
  Data small;
  // This model has no instances, so its text is shorter than the one already in the file. Without
  // truncation the end of the old text would remain and the comparison would fail.
  EXPECT_EQ(small.es.WriteExchangeStructure(file.c_str()), 0);
  EXPECT_EQ(ReadFile(file), small.Text());
}

TEST(WriteExchangeStructure, WithoutANameToTheFileNameOfTheHeader) {
  TempDir dir;
  Data d;
  const fs::path file = dir.path / "named by header.stp";
  d.es.FileName()->Name(DXSdaiString(file.c_str()));
  EXPECT_EQ(d.es.WriteExchangeStructure(nullptr), 0);
  // Text() runs after the name was set, so the expected FILE_NAME record carries the same name as
  // the file.
  EXPECT_EQ(ReadFile(file), d.Text());
}

// A read file's FILE_NAME is the file's say: it names no output file. A name
// the host sets afterwards, through the setter or the field, is used.
TEST(WriteExchangeStructure, WithoutANameNotToTheFileNameOfAReadFile) {
  TempDir dir;
  const fs::path target = dir.path / "victim.stp";
  const fs::path input = dir.path / "input.stp";
  // The stream is a temporary, closed at the end of this statement, so the whole input is on disk
  // before it is read.
  std::ofstream(input) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('" << target.string()
                       << "','',(''),(''),'','','');\nFILE_SCHEMA(('WRITER_TEST'));\nENDSEC;\nDATA;\nENDSEC;\n"
                          "END-ISO-10303-21;\n";
  std::unique_ptr<DXSDMStepExchangeStructure> read(ReadAllDXSDMStepFile(nullptr, KIVUnicodeString(input.c_str()), 0));
  ASSERT_TRUE(read);
  // Without the name in the header the checks below would pass for the wrong reason, hence an
  // assertion that stops the test.
  ASSERT_EQ(std::string(read->FileName()->Name()), target.string());
  EXPECT_TRUE(read->FileName()->NameCameFromFile());
  {
    // With the header's name passed over, the text goes to the standard output. The capture ends
    // with this block, before the writes that are meant to reach files.
    CoutCapture out;
    EXPECT_EQ(read->WriteExchangeStructure(nullptr), 0);
    EXPECT_NE(out.text.str().find("FILE_NAME('" + target.string() + "'"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(target));

  // A copy of the structure keeps the mark.
  DXSDMStepExchangeStructure copy(*read);
  EXPECT_TRUE(copy.FileName()->NameCameFromFile());

  const fs::path byField = dir.path / "field.stp";
  read->FileName()->Name(DXSdaiString(target.c_str()));  // the same text, now the host's
  EXPECT_FALSE(read->FileName()->NameCameFromFile());
  EXPECT_EQ(read->WriteExchangeStructure(nullptr), 0);
  EXPECT_TRUE(fs::exists(target));
  // Assigns the field directly, without the setter that clears the mark, and the new name still
  // has to be used.
  copy.FileName()->FileName()->name = DXSdaiString(byField.c_str());
  EXPECT_EQ(copy.WriteExchangeStructure(nullptr), 0);
  EXPECT_TRUE(fs::exists(byField));
  delete read->Anchor();
}

TEST(WriteExchangeStructure, WithoutAnyNameToTheStandardOutput) {
  Data d;
  d.New(d.e, 1);
  const std::string expected = d.Text();
  CoutCapture out;
  EXPECT_EQ(d.es.WriteExchangeStructure(nullptr), 0);
  EXPECT_EQ(out.text.str(), expected);
}

TEST(WriteExchangeStructure, FilesThatCannotBeOpened) {
  TempDir dir;
  Data d;
  const std::string missing = (dir.path / "no_such_folder" / "out.stp").string();
  // The three names fail for different reasons: the parent folder is missing, the name is empty,
  // the name is a folder. An empty name is not the same as a null one, which would fall back to
  // the header or the standard output.
  struct Case {
    std::string name;
  } cases[] = {{missing}, {""}, {dir.path.string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoutCapture out;
    EXPECT_EQ(d.es.WriteExchangeStructure(c.name.c_str()), 1);
    EXPECT_EQ(out.text.str(), CannotOpen(c.name));
  }
  EXPECT_EQ(dir.Entries(), 0u);
}

TEST(WriteExchangeStructure, StreamFailureGivesTwo) {
  // Opening /dev/full succeeds and writing to it fails for lack of space, so this reaches result 2
  // and not the 1 of a file that cannot be opened.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Data d;
  for (int i = 1; i <= 1000; ++i) d.New(d.e, i);
  EXPECT_EQ(d.es.WriteExchangeStructure("/dev/full"), 2);
}

// The header reaches the file at once; the data section waits in the
// stream's buffer until the end, and a failure to write it out still counts.
TEST(WriteExchangeStructure, FailureOfTheLastBufferGivesTwo) {
  TempDir dir;
  const std::string file = (dir.path / "limited.stp").string();
  // The size limit applies to a whole process, and a lowered hard limit cannot be raised again
  // without privilege, so it is set in a child and the other tests keep theirs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. Once it is ignored, a write past the limit
    // fails with an error that the stream can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    Data d;
    // Each line takes at least 9 bytes ("#1=E() ;" and its line end), so 5000 of them exceed 45000
    // bytes, far over the limit of 4096.
    for (int i = 1; i <= 5000; ++i) d.New(d.e, i);
    // _exit hands the result over as the exit status and runs no destructors, so the child neither
    // goes on with the test run nor removes the folder the parent still owns.
    _exit(d.es.WriteExchangeStructure(file.c_str()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(WriteExchangeStructure, InvalidUtf8NameThrowsAndWritesNothing) {
  TempDir dir;
  Data d;
  // In turn: a byte that UTF-8 never uses, a two-byte form of a character that fits in one, an
  // encoded surrogate, and a sequence that ends before its last byte.
  const std::string bad[] = {
      (dir.path / "bad\xFF.stp").string(),
      (dir.path / "overlong\xC0\xAF.stp").string(),
      (dir.path / "surrogate\xED\xA0\x80.stp").string(),
      (dir.path / "cut\xC3").string(),
  };
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    CoutCapture out;
    EXPECT_THROW(d.es.WriteExchangeStructure(name.c_str()), std::system_error);
    EXPECT_EQ(out.text.str(), "");
  }
  // The same goes for a name taken from the header.
  d.es.FileName()->Name(DXSdaiString(bad[0].c_str()));
  EXPECT_THROW(d.es.WriteExchangeStructure(nullptr), std::system_error);
  EXPECT_EQ(dir.Entries(), 0u);

  // Valid UTF-8 beyond ASCII is a name like any other.
  const fs::path good = dir.path / "caf\xC3\xA9 \xF0\x9F\x98\x80.stp";
  EXPECT_EQ(d.es.WriteExchangeStructure(good.c_str()), 0);
  EXPECT_TRUE(fs::exists(good));
}

TEST(WriteExchangeStructure, NamesOf2GiBOrMoreAreRejectedBeforeTheyAreRead) {
  const char name[] = "x";
  // The array holds two bytes, so the length given is untrue and has to be refused before any byte
  // is looked at. size_t{1} keeps the shift out of int, where bit 31 is the sign.
  EXPECT_THROW(KIVDXSDMStepOutputPath(name, size_t{1} << 31), std::system_error);
  EXPECT_EQ(KIVDXSDMStepOutputPath(name, 1), "x");
  try {
    KIVDXSDMStepOutputPath("\xFF", 1);
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::make_error_code(std::errc::illegal_byte_sequence));
  }
}

TEST(WriteHeaderInstances, StreamSettingsAreRestored) {
  Data d;
  d.Put(d.New(d.f, 1), "F2", DXSdaiPrimitiveH(2.0));
  std::ostringstream os;
  os.precision(3);
  os.flags(std::ios_base::hex | std::ios_base::boolalpha | std::ios_base::right);
  const auto flags = os.flags();
  d.es.ExchangeStructure()->WriteHeaderInstances(os);
  EXPECT_EQ(os.precision(), 3);
  EXPECT_EQ(os.flags(), flags);
  EXPECT_EQ(d.es.ExchangeStructure()->Output(), &os);
  // The values were written with the writer's precision and flags added.
  const std::string text = os.str();
  // F1 was never set and appears as $, while the inverse and derived attributes have no place in
  // the record. The value shows 12 significant digits although the caller's precision is 3.
  EXPECT_NE(text.find("#1=F($,2.00000000000) ;\n"), std::string::npos) << text;
}

TEST(WriteHeaderInstances, NumericLocaleIsCWhileWritingAndRestoredAfter) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* other = std::setlocale(LC_NUMERIC, "C.UTF-8");
  if (!other) other = std::setlocale(LC_NUMERIC, "POSIX");
  ASSERT_NE(other, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned. Where POSIX is
  // only another name for C, the result reads "C" and the test is skipped, as a switch could not
  // be seen.
  const std::string callers = other;
  if (callers == "C") GTEST_SKIP() << "no numeric locale other than C";

  Data d;
  d.Put(d.New(d.f, 1), "F2", DXSdaiPrimitiveH(0.5));
  ObservingBuf buf;
  std::ostream os(&buf);
  d.es.ExchangeStructure()->WriteHeaderInstances(os);
  EXPECT_EQ(buf.locales, "C");
  EXPECT_EQ(buf.unguarded, 0);
  EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), callers);
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(WriteHeaderInstances, InstanceLinesAreNotFlushed) {
  auto syncs = [](int instances) {
    Data d;
    for (int i = 1; i <= instances; ++i) d.New(d.c, i);
    ObservingBuf buf;
    std::ostream os(&buf);
    d.es.ExchangeStructure()->WriteHeaderInstances(os);
    return buf.syncs;
  };
  // The header's line ends flush; the data section adds none.
  EXPECT_EQ(syncs(0), 8);
  // The same count with 200 instances as with none shows that no instance line flushes.
  EXPECT_EQ(syncs(200), 8);
}

TEST(WriteHeaderInstances, RealsInBothModes) {
  struct Case {
    double value;
    const char* standard;
    const char* lossless;
  } cases[] = {
      {2.0, "2.00000000000", "2."},
      {0.1, "0.100000000000", "0.1"},
      {1e20, "1.00000000000E+20", "1.E+20"},
      {-1.0 / 3.0, "-0.333333333333", "-0.3333333333333333"},
      {1.5e-7, "1.50000000000E-07", "1.5E-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    Data d;
    d.Put(d.New(d.f, 1), "F2", DXSdaiPrimitiveH(c.value));
    EXPECT_EQ(d.DataLines(), std::string("#1=F($,") + c.standard + ") ;\n");
    // The setting is static and outlives this model, so it is switched back before the result is
    // checked. For -1/3 the standard text stops at 12 digits, while the lossless one needs 16 to
    // read back the same.
    KIVDXSdaiRuntimeSettings::SetLosslessReals(true);
    const std::string lossless = d.DataLines();
    KIVDXSdaiRuntimeSettings::SetLosslessReals(false);
    EXPECT_EQ(lossless, std::string("#1=F($,") + c.lossless + ") ;\n");
  }
}

}  // namespace
