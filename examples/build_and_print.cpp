// Builds a small schema and a model by hand, puts an exchange structure over
// the model, fills its header and writes the whole exchange structure to the
// standard output.
#include <dxsdmstep/exchange/exchange_structure.h>
#include <dxsdmstep/platform/sdai/sdai.h>

int main() {
  // SCHEMA shapes; a POINT has a NAME and up to three coordinates, a CIRCLE
  // a centre point and a radius.
  DXSdaiSchema schema("SHAPES", 1, 0);
  const DXSdaiSimpleType* real = schema.SimpleType(sdaiREAL);
  DXSdaiDefinedType* length = schema.CreateDefinedType("LENGTH_MEASURE", real);
  DXSdaiEntity* point = schema.CreateEntity("POINT");
  point->AddExplicitAttribute("NAME", schema.SimpleType(sdaiSTRING));
  point->AddExplicitAttribute("COORDINATES", schema.CreateListType(real, 1, 3));
  DXSdaiEntity* circle = schema.CreateEntity("CIRCLE");
  circle->AddExplicitAttribute("CENTRE", point);
  circle->AddExplicitAttribute("RADIUS", length);

  DXSdaiModel model("shapes", &schema);
  DXSdaiAppInstance* centre = point->CreateEntityInstance(&model);
  centre->PutAttr(point->FindAttribute("NAME"), DXSdaiPrimitiveH(DXSdaiString("centre")));
  DXSdaiAggrInstance* xyz = centre->CreateAggr(point->FindAttribute("COORDINATES"));
  for (double c : {0.0, 2.5, -1.0}) xyz->AddMember(DXSdaiPrimitiveH(c));
  DXSdaiAppInstance* ring = circle->CreateEntityInstance(&model);
  ring->PutAttr(circle->FindAttribute("CENTRE"), DXSdaiPrimitiveH(centre));
  ring->PutAttr(circle->FindAttribute("RADIUS"), DXSdaiPrimitiveH(10.0));

  DXSdaiModel* data = &model;
  DXSDMStepExchangeStructure exchange(data);
  DXSdaiListClassOfDXSdaiString lines(0, 2147483647);
  lines.Append(DXSdaiString("a circle around a point"));
  exchange.FileDescription()->Description(&lines);
  // FILE_NAME's name stays unset: with a name, a write without a file name
  // would go to the file of that name.
  DXSDMStepFileName* name = exchange.FileName();
  DXSdaiListClassOfDXSdaiString authors(0, 2147483647);
  authors.Append(DXSdaiString("Example"));
  name->Author(&authors);
  name->PreprocessorVersion(DXSdaiString("build_and_print"));
  name->OriginatingSystem(DXSdaiString("dxsdmstep example"));

  // No file name: the exchange structure goes to the standard output.
  return exchange.WriteExchangeStructure(nullptr);
}
