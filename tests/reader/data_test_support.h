// Helpers of the data-section tests: a schema from EXPRESS text, a model,
// a Part 21 text read through the reader, and the reports it gave.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/read_entry_points.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "reader/reporter.h"
#include "reader/step_read_context.h"

namespace data_test {

struct Report {
  bool error;
  std::string message;
  std::string text;
  int line;  // as the callback received it
};

// Collects every report delivered while it lives. Whether a report is an
// error or a warning is read off the counters the reporter raises.
class ReportLog {
 public:
  ReportLog() : saved_(KIVDXSDMStepUserFunc) {
    current_ = this;
    KIVDXSDMStepUserFunc = &Deliver;
    Restart();
  }
  ~ReportLog() {
    KIVDXSDMStepUserFunc = saved_;
    current_ = nullptr;
  }
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;

  // The counters start again (a read sets them to 0).
  void Restart() {
    errors_ = theStepReadContext.errorCount;
    warnings_ = theStepReadContext.warningCount;
  }
  void ExpectRestartedCounters() {
    errors_ = 0;
    warnings_ = 0;
  }
  void Clear() {
    reports.clear();
    Restart();
  }

  // "E:message" / "W:message" joined by "; ".
  std::string Summary() const {
    std::string s;
    for (const Report& r : reports) {
      if (!s.empty()) s += "; ";
      s += (r.error ? "E:" : "W:") + r.message;
    }
    return s;
  }
  // "line|message|text" per report, a line each.
  std::string Lines() const {
    std::string s;
    for (const Report& r : reports) s += std::to_string(r.line) + "|" + r.message + "|" + r.text + "\n";
    return s;
  }
  int Count(const std::string& message) const {
    int n = 0;
    for (const Report& r : reports) n += r.message == message;
    return n;
  }

  std::vector<Report> reports;

 private:
  static void Deliver(const char* message, const char* text, int line) {
    ReportLog* log = current_;
    if (!log) return;
    Report r;
    r.line = line;
    r.error = theStepReadContext.errorCount != log->errors_;
    r.message = message ? message : "";
    r.text = text ? text : "";
    log->errors_ = theStepReadContext.errorCount;
    log->warnings_ = theStepReadContext.warningCount;
    log->reports.push_back(r);
  }

  static inline ReportLog* current_ = nullptr;
  KIVDXSDMStepUserFuncType saved_;
  int errors_ = 0;
  int warnings_ = 0;
};

inline std::unique_ptr<DXSdaiSchema> LoadSchemaText(const std::string& express) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaText(express, &error);
  EXPECT_TRUE(schema) << error;
  return schema;
}

inline std::string FixturePath(const std::string& name) { return std::string(DXSDMSTEP_FIXTURES) + "/data/" + name; }

inline std::string CorpusPath(const std::string& name) { return std::string(DXSDMSTEP_CORPUS) + "/" + name; }

inline bool CorpusPresent() {
  std::ifstream probe(CorpusPath("INDEX.md"));
  return probe.good();
}

// A temporary file that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    char name[] = "/tmp/dxsdm_data_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      FILE* f = fdopen(fd, "wb");
      std::fwrite(contents.data(), 1, contents.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A complete exchange structure around the records of a DATA section.
inline std::string ExchangeText(const std::string& schemaName, const std::string& records) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
         "FILE_NAME('t','2024-01-01T00:00:00',(''),(''),'','','');\n"
         "FILE_SCHEMA(('" +
         schemaName + "'));\nENDSEC;\nDATA;\n" + records + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

// Reads records into model; returns the driver's code.
inline int ReadRecords(DXSdaiModel* model, const std::string& records, ReportLog& log, int verbose = 0) {
  TempFile file(ExchangeText(model->SchemaName().Utf8(), records));
  log.ExpectRestartedCounters();
  return ReadDXSDMStepFile(model, KIVUnicodeString(file.Path().c_str()), verbose);
}

// The instance with identifier id (identifiers are the file's numbers when
// the model was empty).
inline DXSdaiAppInstance* InstanceById(DXSdaiModel& model, int id) {
  for (DXSdaiAppInstance* i : model.Contents()->Instances())
    if (i->GetId() == id) return i;
  return nullptr;
}

// The stored value of attribute name of instance, as Part 21 text ("$" when
// unset).
inline std::string ValueText(DXSdaiAppInstance* instance, const char* name) {
  if (!instance) return "<no instance>";
  DXSdaiAttr* attr = instance->GetEntity()->FindAttribute(name);
  if (!attr) return "<no attribute>";
  std::ostringstream os;
  instance->GetAttr(attr).DumpPrimitiveH(os);
  return os.str();
}

inline DXSdaiPrimitiveH Value(DXSdaiAppInstance* instance, const char* name) {
  if (!instance) return DXSdaiPrimitiveH();
  DXSdaiAttr* attr = instance->GetEntity()->FindAttribute(name);
  return attr ? instance->GetAttr(attr) : DXSdaiPrimitiveH();
}

inline std::unique_ptr<DXSdaiSchema> LoadSchemaFile(const std::string& path) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(path.c_str(), &error);
  EXPECT_TRUE(schema) << error;
  return schema;
}

// A fresh schema of tests/fixtures/data/data_test.exp and an empty model for
// every test (reads may add complex entities to the schema).
class DataReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    schema_ = LoadSchemaFile(FixturePath("data_test.exp"));
    ASSERT_TRUE(schema_);
    model_ = std::make_unique<DXSdaiModel>("data", schema_.get());
  }

  int Read(const std::string& records, int verbose = 0) {
    log_.Clear();
    return ReadRecords(model_.get(), records, log_, verbose);
  }
  DXSdaiAppInstance* Instance(int id) { return InstanceById(*model_, id); }
  std::string Text(int id, const char* attribute) { return ValueText(Instance(id), attribute); }
  int InstanceCount() const { return model_->Contents()->InstanceCount(); }

  std::unique_ptr<DXSdaiSchema> schema_;
  std::unique_ptr<DXSdaiModel> model_;
  ReportLog log_;
};

}  // namespace data_test
