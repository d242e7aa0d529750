// Every exchange file of the shared corpus (cad/, ifc/, edge/, small/) read
// on eight threads gives what one thread gives, with the reader's own chunk
// size and with small chunks that cut even the small files into many.
// Each file is read against the schema its FILE_SCHEMA names, or for its
// header alone when the corpus has no such schema.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/corpus_schemas.h"
#include "common/read_comparison.h"
#include "platform/sdai/express_loader.h"
#include "platform/sdai/schema_path.h"
#include "reader/parallel_read.h"
#include "reader/reader_test_support.h"

namespace {

using read_comparison::ReadSnapshot;

const char* const kFolders[] = {"cad", "ifc", "edge", "small"};

// The files of the corpus's folders as "folder/name", in order; one empty
// entry when there is no corpus, which the test skips.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const std::string corpus = reader_test::CorpusDir();
  for (const char* folder : kFolders) {
    DIR* dir = corpus.empty() ? nullptr : opendir((corpus + "/" + folder).c_str());
    if (!dir) continue;
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(std::string(folder) + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) files.push_back("");
  return files;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One read of path on threads threads, into a fresh model of a fresh
// schema (a read adds the complex entities it meets to its schema).
ReadSnapshot ReadOnce(const std::string& path, const std::string& schemaPath, unsigned threads, size_t chunkBytes,
                      bool* reportsElsewhere) {
  dxsdm::ReadOptions options;
  options.threads = threads;
  options.maxReports = 0;
  SetParallelChunkBytes(chunkBytes);
  ReadSnapshot snapshot;
  if (schemaPath.empty()) {
    snapshot = read_comparison::ReadAndSnapshot(nullptr, path, options, reportsElsewhere);
  } else {
    std::string error;
    std::unique_ptr<DXSdaiSchema> schema = KIVLoadExpressSchemaFile(schemaPath.c_str(), &error);
    EXPECT_TRUE(schema) << schemaPath << ": " << error;
    if (schema) {
      const std::string fileSchema = KIVFileSchemaName(path.c_str());
      const std::string word = fileSchema.substr(0, fileSchema.find_first_of(" {"));
      options.checkSchemaName = Upper(word) == Upper(schema->Name().Utf8());
      DXSdaiModel model("corpus", schema.get());
      snapshot = read_comparison::ReadAndSnapshot(&model, path, options, reportsElsewhere);
    }
  }
  SetParallelChunkBytes(0);
  return snapshot;
}

class ParallelCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(ParallelCorpus, EightThreadsAsOne) {
  if (GetParam().empty()) GTEST_SKIP() << "corpus not present";
  const std::string path = reader_test::CorpusDir() + "/" + GetParam();
  const std::string schemaFile = corpus_test::SchemaFileFor(KIVFileSchemaName(path.c_str()));
  const std::string schemaPath = schemaFile.empty() ? "" : reader_test::CorpusDir() + "/schemas/" + schemaFile;
  const ReadSnapshot one = ReadOnce(path, schemaPath, 1, 0, nullptr);
  ASSERT_NE(one.code, -1);
  // A read against a schema made instances or said why not, or the
  // comparison below would be of nothing.
  if (!schemaPath.empty()) {
    EXPECT_FALSE(one.instances.empty() && one.reports.empty()) << "nothing read against " << schemaFile;
  }
  // 0 keeps the reader's own size.
  for (size_t chunk : {size_t{0}, size_t{997}}) {
    bool elsewhere = false;
    const ReadSnapshot eight = ReadOnce(path, schemaPath, 8, chunk, &elsewhere);
    EXPECT_EQ(read_comparison::FirstDifference(one, eight, "one thread", "eight threads"), "")
        << "chunks of " << chunk << " bytes";
    EXPECT_FALSE(elsewhere) << "onReport called off the reading thread, chunks of " << chunk << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.empty() ? std::string("no_corpus") : info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
