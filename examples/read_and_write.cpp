// Loads an EXPRESS schema, reads an exchange file into a model over it,
// reports what the read found and writes the model out again.
//   usage: read_and_write SCHEMA.exp IN.stp OUT.stp
#include <cstdio>
#include <memory>
#include <string>

#include <dxsdmstep/exchange/read_entry_points.h>
#include <dxsdmstep/platform/sdai/express_loader.h>
#include <dxsdmstep/reader/reporter.h>

// Every error and warning of a read comes here instead of the standard
// error stream.
static void OnReport(const char* message, const char* text, int line) {
  std::fprintf(stderr, "line %d: %s: %s\n", line, message, text);
}

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SCHEMA.exp IN.stp OUT.stp\n", argv[0]);
    return 2;
  }
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(argv[1], &error);
  if (!schema) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  DXSdaiModel model("data", schema.get());

  KIVDXSDMStepUserFunc = OnReport;
  DXSDMStepExchangeStructure* exchange = ReadAllDXSDMStepFile(&model, KIVUnicodeString(argv[2]), 0);
  if (!exchange) return 1;  // the reports said why
  std::printf("%s: %d instances of schema %s\n", argv[2], model.Contents()->InstanceCount(),
              exchange->FileSchema()->GetName().c_str());

  // Inherited attributes that the schema redeclares as derived are written "*".
  for (const auto& [entity, attribute] : KIVDerivedRedeclarations(*schema))
    KIVDXSDMStepAddDerivedAttr(&model, entity->Name(), attribute);
  const int written = exchange->WriteExchangeStructure(argv[3]);  // 0: written

  delete exchange->Anchor();  // a file's ANCHOR section comes with the result
  delete exchange;
  return written;
}
