// A host program built against an installed copy of the library: it builds
// a small schema and a model, puts an exchange structure over the model,
// fills its header and prints the header lines; then it reads a file with a
// reference to a missing record and recognises the report by the exported
// message constant; then it reads a file with a complex instance and a
// syntax error through dxsdm::Read with its standard streams captured. It
// exits non-zero when a value does not come back as it was set, a report is
// not the expected one or the quiet read printed anything. Given a schema
// and a file, it reads that file quietly too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dxsdmstep/exchange/exchange_structure.h>
#include <dxsdmstep/exchange/read_entry_points.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/platform/sdai/sdai.h>
#include <dxsdmstep/read.h>
#include <dxsdmstep/reader/reporter.h>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "consumer: " << what << '\n';
    ++failures;
  }
}

std::vector<const char*> reported;

void OnReport(const char* message, const char*, int) { reported.push_back(message); }

// #2 refers to #9, which the file does not define.
const char kMissingReference[] =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('missing.stp','2026-01-01T00:00:00',(''),(''),'','','');\n"
    "FILE_SCHEMA(('CONSUMER_SCHEMA'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#1=CARTESIAN_POINT('origin',(0.,0.,0.));\n"
    "#2=LINE(#1,#9);\n"
    "ENDSEC;\n"
    "END-ISO-10303-21;\n";

// Reads the text above through a temporary file into a model over schema.
void ReadMissingReference(DXSdaiSchema& schema) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/dxsdmstep-consumer-XXXXXX";
  const int fd = mkstemp(&path[0]);
  Expect(fd >= 0, "no temporary file for the read");
  if (fd < 0) return;
  const bool written = write(fd, kMissingReference, sizeof kMissingReference - 1) ==
                       static_cast<ssize_t>(sizeof kMissingReference - 1);
  close(fd);
  Expect(written, "the temporary file was not written");

  DXSdaiModel model("read", &schema);
  KIVDXSDMStepUserFunc = OnReport;
  const int code = ReadDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0);
  KIVDXSDMStepUserFunc = nullptr;
  std::remove(path.c_str());

  Expect(code == 0, "a read with a warning only does not give 0");
  Expect(reported.size() == 1, "the read did not give exactly one report");
  Expect(!reported.empty() && reported[0] == UNDEF_ENTITY_REF_MSG,
         "the report's message is not the exported UNDEF_ENTITY_REF_MSG");
  Expect(model.Contents()->InstanceCount() == 2, "the read did not create both instances");
}

// A read through dxsdm::Read with the standard output and error streams
// captured at the descriptor level; *printed receives what they got.
dxsdm::ReadResult CapturedRead(DXSdaiModel& model, const std::string& path, std::string* printed) {
  std::FILE* captured = std::tmpfile();
  std::cout.flush();
  std::fflush(nullptr);
  const int out = dup(1), err = dup(2);
  dup2(fileno(captured), 1);
  dup2(fileno(captured), 2);
  dxsdm::ReadResult result = dxsdm::Read(model, path);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  printed->assign(static_cast<size_t>(std::ftell(captured)), '\0');
  std::rewind(captured);
  const size_t got = std::fread(&(*printed)[0], 1, printed->size(), captured);
  printed->resize(got);
  std::fclose(captured);
  return result;
}

// A quiet read prints nothing, even for a complex entity that the schema
// lacks and a record with a syntax error.
void QuietRead() {
  DXSdaiSchema schema("QUIET_SCHEMA", 1, 0);
  schema.CreateEntity("A")->AddExplicitAttribute("X", schema.SimpleType(sdaiREAL));
  schema.CreateEntity("B");
  DXSdaiModel model("quiet", &schema);
  char path[] = "/tmp/dxsdmstep_consumer_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    Expect(false, "no temporary file");
    return;
  }
  close(fd);
  std::ofstream(path) << "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                         "FILE_NAME('q','2026-01-01T00:00:00',(''),(''),'','','');\nFILE_SCHEMA(('QUIET_SCHEMA'));\n"
                         "ENDSEC;\nDATA;\n#1=A(1.);\n#2=(A(2.)B());\n#3=A(3. 4.);\nENDSEC;\nEND-ISO-10303-21;\n";

  std::string printed;
  const dxsdm::ReadResult result = CapturedRead(model, path, &printed);
  std::remove(path);
  Expect(printed.empty(), "a quiet read wrote to the standard streams");

  Expect(result.code == 2, "the syntax error did not stop the parse");
  bool notice = false, syntax = false;
  for (const dxsdm::Report& r : result.reports) {
    notice = notice || (r.kind == dxsdm::ReportKind::kComplexEntityAdded && r.severity == dxsdm::Severity::kNotice);
    syntax = syntax || (r.message == SYNTAX_ERROR_MSG && r.line == 10 && r.instance == 3);
  }
  Expect(notice, "no notice of the complex entity");
  Expect(syntax, "the syntax error's report does not carry the exported constant");
  Expect(result.exchange != nullptr, "the header of a stopped read was lost");
}

}  // namespace

// A real file given on the command line (an AP214 part whose complex
// instances make the read add entities to the schema) reads quietly too.
void QuietReadOf(const char* schemaPath, const char* filePath) {
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(schemaPath, &error);
  Expect(schema != nullptr, "the schema given does not load");
  if (!schema) return;
  DXSdaiModel model("file", schema.get());
  std::string printed;
  const dxsdm::ReadResult result = CapturedRead(model, filePath, &printed);
  Expect(printed.empty(), "a quiet read of the file given wrote to the standard streams");
  Expect(result.code <= 1 && model.Contents()->InstanceCount() > 0, "the file given did not read");
  bool notice = false;
  for (const dxsdm::Report& r : result.reports) notice = notice || r.kind == dxsdm::ReportKind::kComplexEntityAdded;
  Expect(notice, "the file given made the read add no complex entity");
}

int main(int argc, char** argv) {
  DXSdaiSchema schema("CONSUMER_SCHEMA", 3, 1);
  DXSdaiEntity* point = schema.CreateEntity("CARTESIAN_POINT");
  point->AddExplicitAttribute("NAME", schema.SimpleType(sdaiSTRING));
  point->AddExplicitAttribute("COORDINATES", schema.CreateListType(schema.SimpleType(sdaiREAL), 1, 3));
  DXSdaiEntity* line = schema.CreateEntity("LINE");
  line->AddExplicitAttribute("START", point);
  line->AddExplicitAttribute("END", point);

  DXSdaiModel model("consumer", &schema);
  DXSdaiAppInstance* origin = point->CreateEntityInstance(&model);
  Expect(origin != nullptr, "no instance was created");
  if (origin) {
    origin->PutAttr(point->FindAttribute("NAME"), DXSdaiPrimitiveH(DXSdaiString("origin")));
    Expect(origin->GetAttr(point->FindAttribute("name")).GetString() == "origin", "the NAME attribute was not stored");
  }

  DXSdaiModel* data = &model;
  DXSDMStepExchangeStructure exchange(data);
  Expect(exchange.Data() == &model, "the exchange structure lost its model");
  Expect(exchange.FileSchema()->GetName() == "CONSUMER_SCHEMA", "FILE_SCHEMA does not name the model's schema");
  Expect(exchange.FileSchemaVersion()->GetVersion() == 3 && exchange.FileSchemaVersion()->GetRelease() == 1,
         "FILE_SCHEMA_VERSION does not carry the schema's version and release");

  exchange.FileName()->Name(DXSdaiString("consumer.stp"));
  DXSdaiListClassOfDXSdaiString authors(0, 2147483647);
  authors.Append(DXSdaiString("A. Host"));
  exchange.FileName()->Author(&authors);
  Expect(exchange.FileName()->TestAuthor() == KIVDXSdaiStaticGlobalData::THEsdaiTRUE(), "the author was not set");

  std::ostringstream lines;
  DXSDMStepFileEntityInstance* entities[] = {exchange.FileDescription(), exchange.FileName(), exchange.FileSchema()};
  for (DXSDMStepFileEntityInstance*& entity : entities) lines << entity;
  const std::string text = lines.str();
  Expect(text.find("FILE_NAME('consumer.stp',") != std::string::npos, "the FILE_NAME line is not as set");
  Expect(text.find("('A. Host')") != std::string::npos, "the author list is not written");
  Expect(text.find("FILE_SCHEMA(('CONSUMER_SCHEMA'));") != std::string::npos, "the FILE_SCHEMA line is not as expected");
  std::cout << text;

  ReadMissingReference(schema);
  QuietRead();
  if (argc == 3) QuietReadOf(argv[1], argv[2]);

  if (failures) return 1;
  std::cout << "consumer: the installed library links and runs\n";
  return 0;
}
