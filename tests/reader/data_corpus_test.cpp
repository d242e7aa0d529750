// Every CAD and IFC file of the shared corpus, and the malformed files whose
// faults the reader reports, read completely against the schema that serves
// them: one instance per record, and only the reports each file calls for.
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "common/corpus_schemas.h"
#include "data_test_support.h"
#include "exchange/exchange_structure.h"

namespace {

using data_test::CorpusPath;
using data_test::ReportLog;

using corpus_test::SchemaFileFor;

DXSdaiSchema* SchemaFromCorpus(const std::string& file) {
  static std::map<std::string, std::unique_ptr<DXSdaiSchema>> cache;
  auto it = cache.find(file);
  if (it != cache.end()) return it->second.get();
  std::string error;
  std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(CorpusPath("schemas/" + file).c_str(), &error);
  EXPECT_TRUE(schema) << error;
  DXSdaiSchema* raw = schema.get();
  cache[file] = std::move(schema);
  return raw;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first name of FILE_SCHEMA.
std::string FileSchemaName(const std::string& text) {
  size_t p = text.find("FILE_SCHEMA");
  if (p == std::string::npos) return "";
  size_t a = text.find('\'', p);
  size_t b = a == std::string::npos ? a : text.find('\'', a + 1);
  return b == std::string::npos ? "" : text.substr(a + 1, b - a - 1);
}

// Records of the DATA section: "#n =" outside strings and comments.
int CountRecords(const std::string& text) {
  size_t p = text.find("DATA;");
  int count = 0;
  for (; p < text.size(); ++p) {
    char c = text[p];
    if (c == '\'') {
      for (++p; p < text.size(); ++p)
        if (text[p] == '\'') {
          if (p + 1 < text.size() && text[p + 1] == '\'') ++p;
          else break;
        }
    } else if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
      p = text.find("*/", p + 2);
      if (p == std::string::npos) break;
      ++p;
    } else if (c == '#') {
      size_t q = p + 1;
      while (q < text.size() && isdigit(static_cast<unsigned char>(text[q]))) ++q;
      if (q == p + 1) continue;
      while (q < text.size() && isspace(static_cast<unsigned char>(text[q]))) ++q;
      if (q < text.size() && text[q] == '=') ++count;
      p = q - 1;
    }
  }
  return count;
}

struct CorpusCase {
  const char* file;
  // The reports the file calls for ("E:" or "W:" and the message) with how
  // many times each; empty for none.
  std::map<std::string, int> reports;
  // Records that make no instance (entities the schema does not define, or
  // records after the point where the parse stops).
  int recordsWithoutInstance = 0;
  // False where the file calls for errors, so that the read fails.
  bool succeeds = true;
};

std::ostream& operator<<(std::ostream& os, const CorpusCase& c) { return os << c.file; }

class DataCorpusTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(DataCorpusTest, ReadsEveryRecord) {
  if (!data_test::CorpusPresent()) GTEST_SKIP() << "corpus not present";
  const CorpusCase& c = GetParam();
  const std::string path = CorpusPath(c.file);
  const std::string text = ReadWhole(path);
  ASSERT_FALSE(text.empty()) << path;
  const std::string fileSchema = FileSchemaName(text);
  const std::string schemaFile = SchemaFileFor(fileSchema);
  ASSERT_FALSE(schemaFile.empty()) << fileSchema;
  DXSdaiSchema* schema = SchemaFromCorpus(schemaFile);
  ASSERT_TRUE(schema);
  DXSdaiModel model("corpus", schema);

  ReportLog log;
  log.ExpectRestartedCounters();
  std::string word = fileSchema.substr(0, fileSchema.find_first_of(" {"));
  if (KIVUnicodeString(word.c_str()).Compare(KIVUnicodeString(schema->Name().c_str())) == KIVUnicodeString::kDifferent)
    KIVDXSDMStepNoNameCheck();
  std::unique_ptr<DXSDMStepExchangeStructure> result(ReadAllDXSDMStepFile(&model, KIVUnicodeString(path.c_str()), 0));
  EXPECT_EQ(result != nullptr, c.succeeds) << log.Summary();
  if (c.succeeds) {
    EXPECT_EQ(theStepReadContext.errorCount, 0) << log.Summary();
  }
  EXPECT_EQ(model.Contents()->InstanceCount(), CountRecords(text) - c.recordsWithoutInstance);

  std::map<std::string, int> seen;
  for (const data_test::Report& r : log.reports) ++seen[(r.error ? "E:" : "W:") + r.message];
  EXPECT_EQ(seen, c.reports) << log.Summary();
}

// clang-format off
const CorpusCase kCorpus[] = {
    {"cad/ap203_as1_assembly_exporter_ec.stp",
     // MEASURE_REPRESENTATION_ITEM, DERIVED_UNIT and DERIVED_UNIT_ELEMENT are
     // not entities of CONFIG_CONTROL_DESIGN; references to those records fail.
     {{"W:Entity not defined in the current schema", 22}, {"W:Reference to an undefined entity", 18}}, 22},
    {"cad/ap203_as1_assembly_exporter_in.stp", {}},
    {"cad/ap203e2_car_wheel_assembly.step",
     // VECTOR.magnitude (length_measure, a REAL) written as an integer, 364
     // times, and integers among the REAL coordinates and direction ratios;
     // one more for the header's description, a list in the list of strings.
     {{"W:Invalid argument type", 4058}}},
    // The same: 19 magnitudes, 107 coordinates and ratios, and the header.
    {"cad/ap203e2_hex_nut.step", {{"W:Invalid argument type", 127}}},
    {"cad/ap214_abc_dataset_part.step", {}},
    {"cad/ap214_as1_assembly_exporter_id.stp", {}},
    {"cad/ap214_as1_assembly_exporter_ug.stp", {}},
    {"cad/ap214_colored_cube_and_cylinder.step", {}},
    {"cad/ap214_comb_part.step", {}},
    {"cad/ap214_k1_geometry_exporter_ac.stp", {}},
    {"cad/ap214_k1_geometry_exporter_pe.stp", {}},
    {"cad/ap214_k1_geometry_exporter_tc.stp", {}},
    {"cad/ap214_k1_part_exporter_al.stp", {}},
    {"cad/ap214_k1_part_exporter_hc.stp", {}},
    {"cad/ap214_k1_part_exporter_sd.stp", {}},
    {"cad/ap214_motor_assembly.step", {}},
    {"cad/ap214_part_11752.stp", {}},
    {"cad/ap214_s1_part_exporter_md.stp", {}},
    {"cad/ap214_string_directives.stp",
     // #4483 has an apostrophe that is not doubled ("\\X0\\'h"): the string ends
     // there and the rest of the record does not parse; the parse stops.
     {{"E:Invalid STEP21 file format", 2}}, 683, false},
    // INTEGER_REPRESENTATION_ITEM.the_value is an INTEGER there (int_literal
    // redeclares it over NUMBER), as the file writes it.
    {"cad/ap242_part_a.stp", {}},
    {"cad/ap242_pmi_part.stp",
     // ANNOTATION_PLACEHOLDER_OCCURRENCE and
     // DRAUGHTING_MODEL_ITEM_ASSOCIATION_WITH_PLACEHOLDER are of a later AP242
     // edition than the schema. INTEGER_REPRESENTATION_ITEM.the_value (an
     // INTEGER there) is written as a real 30 times.
     {{"W:Entity not defined in the current schema", 20},
      {"W:Reference to an undefined entity", 10},
      {"W:Invalid argument type", 30}},
     20},
    {"cad/ap242_styled_item_minimal.stp", {}},
    {"ifc/ifc2x3_composite_profile.ifc", {}},
    {"ifc/ifc2x3_duplex_apartment.ifc", {}},
    {"ifc/ifc2x3_final_schema_name.ifc", {}},
    {"ifc/ifc2x3_four_walls_and_floor.ifc", {}},
    {"ifc/ifc2x3_large_triangulated_coordinates.ifc", {}},
    {"ifc/ifc2x3_roof.ifc", {}},
    {"ifc/ifc2x3_sample_entities.ifc", {}},
    {"ifc/ifc2x3_sample_project.ifc", {}},
    {"ifc/ifc2x3_single_column.ifc", {}},
    {"ifc/ifc2x3_steel_structure.ifc", {}},
    {"ifc/ifc4_almost_empty.ifc", {}},
    {"ifc/ifc4_axis2placement_problem.ifc", {}},
    {"ifc/ifc4_beam_standard_case.ifc", {}},
    {"ifc/ifc4_construction_schedule_task.ifc", {}},
    {"ifc/ifc4_furniture_library.ifc", {}},
    {"ifc/ifc4_fzk_house.ifc", {}},
    {"ifc/ifc4_open_house.ifc", {}},
    {"ifc/ifc4_point_list_3d_single_instance.ifc", {}},
    {"ifc/ifc4_property_set_templates.ifc",
     // Three IFCSIMPLEPROPERTYTEMPLATE records lack OwnerHistory: every later
     // parameter is one attribute off.
     {{"W:Invalid argument type", 12}, {"W:Reference to an undefined entity", 3}, {"W:Wrong number of arguments", 3}}},
    {"ifc/ifc4_sample_house.ifc", {}},
    {"ifc/ifc4_steel_profile_library.ifc", {}},
    {"ifc/ifc4_surface_curve_swept_solid.ifc", {}},
    {"ifc/ifc4_tessellation_pixel_texture.ifc",
     // IFCTRIANGULATEDFACESET gives a list of lists for PnIndex, a LIST OF
     // IfcPositiveInteger: each inner list is an element of the wrong kind,
     // which is not stored (an error); its members are not reported again.
     {{"E:Invalid argument type", 64}}, 0, false},
    {"ifc/ifc4_typed_property_values.ifc", {}},
    {"ifc/ifc4_wall_with_opening_and_window.ifc", {}},
    {"ifc/ifc4x1_terrain_and_alignment.ifc",
     // IFCCARTESIANPOINTLIST3D records omit the optional TagList entirely.
     {{"W:Wrong number of arguments", 2}}},
    {"ifc/ifc4x3_add1_small_model.ifc", {}},
    {"ifc/ifc4x3_beam_parametric_cross_section.ifc", {}},
    {"ifc/ifc4x3_beam_standard_case.ifc",
     // IFCBEAMSTANDARDCASE is no entity of IFC4X3_ADD2.
     {{"W:Entity not defined in the current schema", 18}, {"W:Reference to an undefined entity", 54}}, 18},
    {"ifc/ifc4x3_georeferencing_wkt.ifc", {}},
    {"ifc/ifc4x3_linear_placement_of_signal.ifc", {}},
    {"ifc/ifc4x3_pavement_ps01_output_a.ifc", {}},
    {"ifc/ifc4x3_pavement_ps01_output_b.ifc", {}},
    {"ifc/ifc4x3_pavement_ps01_output_d.ifc", {}},
    {"ifc/ifc4x3_railway_station_stn01_b.ifc", {}},
    {"ifc/ifc4x3_reinforcing_assembly.ifc", {}},
    {"ifc/ifc4x3_terrain_model.ifc", {}},
    {"ifc/ifc4x3rc4_road_spatial_model.ifc", {}},
    {"ifc/ifc4x3rc4_single_instance.ifc", {}},
    // Record numbers given twice: each later record is an error and makes
    // no instance (its reference to the missing #17 is not read).
    {"edge/p21_fail_duplicate_id.ifc", {{"E:Instance number defined twice", 1}}, 1, false},
    {"edge/p21_fail_multiple_duplicate_ids.ifc", {{"E:Instance number defined twice", 2}}, 2, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Corpus, DataCorpusTest, ::testing::ValuesIn(kCorpus), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

}  // namespace
