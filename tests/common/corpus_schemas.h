// The schema file of the shared corpus for a FILE_SCHEMA name (a path
// under schemas/), as the corpus index assigns them. Shared by the tests
// that read the corpus.
#pragma once

#include <cctype>
#include <string>
#include <utility>

namespace corpus_test {

inline std::string SchemaFileFor(const std::string& fileSchema) {
  static const std::pair<const char*, const char*> kSchemas[] = {
      {"CONFIG_CONTROL_DESIGN", "ap203_config_control_design.exp"},
      {"AP203_CONFIGURATION_CONTROLLED_3D_DESIGN_OF_MECHANICAL_PARTS_AND_ASSEMBLIES_MIM_LF", "ap203e2_mim_lf.exp"},
      {"AUTOMOTIVE_DESIGN", "ap214e3_automotive_design.exp"},
      {"AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF", "ap242_mim_lf_n8324.exp"},
      {"IFC2X3_FINAL", "ifc2x3_tc1.exp"},
      {"IFC2X3", "ifc2x3_tc1.exp"},
      {"IFC4X3_RC4", "ifc4x3_rc4.exp"},
      {"IFC4X3_ADD1", "ifc4x3_add1.exp"},
      {"IFC4X3_ADD2", "ifc4x3_add2.exp"},
      {"IFC4X3", "ifc4x3_add1.exp"},
      {"IFC4X1", "ifc4x1.exp"},
      {"IFC4", "ifc4_add2_tc1.exp"},
      // The small test schemas and the files of small/ that pair with them.
      {"TEST_ARRAY_BOUNDS_EXPR", "small/array_bounds_expr.exp"},
      {"TEST_INHERIT_INVERSE", "small/inherit_inverse.exp"},
      {"TEST_INVERSE_ATTR", "small/inverse_attr.exp"},
      {"SELECT_SEGFAULT_2", "small/select_segfault_2.exp"},
      {"SELECT_SEGFAULT_210E3", "small/select_segfault_210e3.exp"},
      {"EXAMPLE_SCHEMA", "small/example.exp"},
  };
  std::string word = fileSchema.substr(0, fileSchema.find_first_of(" {"));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& s : kSchemas)
    if (word == s.first) return s.second;
  return "";
}

}  // namespace corpus_test
