// A host program built against an installed copy of the library: it builds
// a small schema and a model, puts an exchange structure over the model,
// fills its header and prints the header lines. It exits non-zero when a
// value does not come back as it was set.
#include <iostream>
#include <sstream>
#include <string>

#include <dxsdmstep/exchange/exchange_structure.h>
#include <dxsdmstep/platform/sdai/sdai.h>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "consumer: " << what << '\n';
    ++failures;
  }
}

}  // namespace

int main() {
  DXSdaiSchema schema("CONSUMER_SCHEMA", 3, 1);
  DXSdaiEntity* point = schema.CreateEntity("CARTESIAN_POINT");
  point->AddExplicitAttribute("NAME", schema.SimpleType(sdaiSTRING));
  point->AddExplicitAttribute("COORDINATES", schema.CreateListType(schema.SimpleType(sdaiREAL), 1, 3));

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

  if (failures) return 1;
  std::cout << "consumer: the installed library links and runs\n";
  return 0;
}
