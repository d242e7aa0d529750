// Helpers of the host read API's tests: the faults schema, a model over it
// and the model's instances as the writer writes them.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exchange_structure.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/sdai.h"
#include "writer/write_visitor.h"

namespace api_test {

inline std::string FaultsDir() { return std::string(DXSDMSTEP_FIXTURES) + "/faults"; }

inline std::unique_ptr<DXSdaiSchema> LoadFaultsSchema() {
  std::string error;
  auto schema = KIVLoadExpressSchemaFile((FaultsDir() + "/faults.exp").c_str(), &error);
  if (!schema) ADD_FAILURE() << error;
  return schema;
}

// One line "#n=NAME(...);" per instance, in the model's order.
inline std::vector<std::string> WrittenInstances(DXSdaiModel& model) {
  std::ostringstream os;
  {
    DXSdaiModel* data = &model;
    DXSDMStepExchangeStructure exchange(data);
    DXSDMStepWriteVisitor visitor(exchange.ExchangeStructure(), &os, nullptr);
    for (DXSdaiAppInstance* instance : model.Contents()->Instances()) visitor.VisitInstance(instance);
    visitor.Flush();
  }
  std::vector<std::string> lines;
  std::istringstream in(os.str());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace api_test
