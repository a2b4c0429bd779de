/*
 * Tests spool_batches and SpoolWriter, which copy a record batch stream into an unnamed temporary
 * file that can be reopened as a stream repeatedly. Each test runs in a fresh directory that
 * TMPDIR points to. The fixture checks afterwards that the directory is empty and that the count
 * of open descriptors is unchanged, so a leaked file name or descriptor fails the test. The cases
 * cover round trips with dictionary replacement and schema metadata, empty streams, the phase each
 * failure reports, the kMaxSpoolNesting limit, and the named fallback of create_unlinked_file.
 */
#include "tables/spool_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arrow/api.h"
#include "arrow/ipc/reader.h"
#include "arrow/json/from_string.h"

namespace tavrin::tables {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<arrow::Array> from_json(const std::shared_ptr<arrow::DataType>& type,
                                        const char* json) {
  // ValueOrDie aborts on malformed JSON, which is acceptable only because every input here is a
  // fixed literal.
  return arrow::json::ArrayFromJSONString(type, json).ValueOrDie();
}

// The indices and the dictionary values come from separate JSON strings.
std::shared_ptr<arrow::Array> dict_from_json(const std::shared_ptr<arrow::DataType>& type,
                                             const char* indices, const char* dictionary) {
  return arrow::json::DictArrayFromJSONString(type, indices, dictionary).ValueOrDie();
}

// Six columns cover integers, text, floats, zoned timestamps, lists and a dictionary. The schema
// metadata lets round trips be checked with check_metadata set.
std::shared_ptr<arrow::Schema> test_schema() {
  return arrow::schema(
      {
          arrow::field("id", arrow::int64()),
          arrow::field("name", arrow::utf8()),
          arrow::field("score", arrow::float64()),
          arrow::field("at", arrow::timestamp(arrow::TimeUnit::MICRO, "UTC")),
          arrow::field("tags", arrow::list(arrow::int32())),
          arrow::field("colour", arrow::dictionary(arrow::int32(), arrow::utf8())),
      },
      arrow::key_value_metadata({"origin"}, {"spool test"}));
}

// Two batches whose dictionaries differ, so the second one needs a dictionary replacement.
std::vector<std::shared_ptr<arrow::RecordBatch>> test_batches(
    const std::shared_ptr<arrow::Schema>& schema) {
  // Gives the type of column i, so each array is built to match its field.
  auto field = [&](int i) { return schema->field(i)->type(); };
  // The first batch's dictionary is red/green and the second's is blue/red/yellow. Values such as
  // -1e300, the empty string, nulls and non-ASCII text check that edge values survive the round
  // trip.
  return {
      arrow::RecordBatch::Make(
          schema, 3,
          {from_json(field(0), "[1, null, 3]"), from_json(field(1), R"(["a", "", null])"),
           from_json(field(2), "[0.5, -1e300, null]"), from_json(field(3), "[0, null, 1700000000]"),
           from_json(field(4), "[[1, 2], [], null]"),
           dict_from_json(field(5), "[0, 1, null]", R"(["red", "green"])")}),
      arrow::RecordBatch::Make(
          schema, 2,
          {from_json(field(0), "[null, 5]"), from_json(field(1), R"(["ünïcode", "b"])"),
           from_json(field(2), "[2.25, 3]"), from_json(field(3), "[-1, 2]"),
           from_json(field(4), "[[null], [7]]"),
           dict_from_json(field(5), "[2, 0]", R"(["blue", "red", "yellow"])")}),
  };
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is included on every call, so
// before-and-after counts still compare fairly.
size_t open_descriptor_count() {
  auto entries = fs::directory_iterator("/proc/self/fd");
  return static_cast<size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// The schema is valid but every ReadNext fails, which drives spool_batches into its kReadInput
// phase.
class FailingReader : public arrow::RecordBatchReader {
 public:
  std::shared_ptr<arrow::Schema> schema() const override { return test_schema(); }
  arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>*) override {
    return arrow::Status::IOError("source went away");
  }
};

class SpoolFileTest : public ::testing::Test {
 protected:
  // Points TMPDIR at a new unique directory under spool_directory() so the code under test creates
  // its files there. Descriptors are counted last so that only the test body is measured.
  void SetUp() override {
    if (const char* old = std::getenv("TMPDIR")) saved_tmpdir_ = old;
    std::string pattern = spool_directory() + "/spool-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    setenv("TMPDIR", dir_.c_str(), 1);
    descriptors_before_ = open_descriptor_count();
  }

  // TMPDIR goes back to its saved value, or is unset when there was none, so one test's override
  // never reaches the next.
  void TearDown() override {
    EXPECT_EQ(open_descriptor_count(), descriptors_before_) << "a descriptor was left open";
    EXPECT_TRUE(fs::is_empty(dir_));
    fs::remove_all(dir_);
    if (saved_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  std::string dir_;
  std::optional<std::string> saved_tmpdir_;
  size_t descriptors_before_ = 0;
};

// Opens a fresh stream on the spool and checks that its schema, metadata included, equals the one
// the SpooledInput holds. If the open fails, it reports the error and returns no batches.
std::vector<std::shared_ptr<arrow::RecordBatch>> read_all(SpooledInput& input) {
  auto reader = input.open_stream();
  EXPECT_TRUE(reader.ok()) << reader.error().message;
  if (!reader) return {};
  EXPECT_TRUE(reader.value()->schema()->Equals(*input.schema(), /*check_metadata=*/true));
  return reader.value()->ToRecordBatches().ValueOrDie();
}

TEST_F(SpoolFileTest, ReadsBackEveryBatchOnEachOpenAndLeavesNoName) {
  auto schema = test_schema();
  auto batches = test_batches(schema);
  auto source = arrow::RecordBatchReader::Make(batches, schema).ValueOrDie();

  auto spooled = spool_batches(*source);
  ASSERT_TRUE(spooled.ok()) << spooled.error().message;
  SpooledInput& input = spooled.value();
  EXPECT_TRUE(input.schema()->Equals(*schema, /*check_metadata=*/true));
  // An empty directory and an st_nlink of 0 show the spool has no name anywhere. Mode 0600 limits
  // access to the owner.
  EXPECT_TRUE(fs::is_empty(dir_));
  struct stat info;
  ASSERT_EQ(fstat(input.fd(), &info), 0);
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Two passes show that each open_stream starts again from the first batch.
  for (int pass = 0; pass < 2; ++pass) {
    auto read = read_all(input);
    ASSERT_EQ(read.size(), batches.size()) << "pass " << pass;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_TRUE(read[i]->Equals(*batches[i])) << "pass " << pass << ", batch " << i;
    }
  }
}

// A stream with no batches still spools, and reads back with its schema and zero batches.
TEST_F(SpoolFileTest, EmptyStreamKeepsItsSchema) {
  auto schema = test_schema();
  auto source = arrow::RecordBatchReader::Make({}, schema).ValueOrDie();
  auto spooled = spool_batches(*source);
  ASSERT_TRUE(spooled.ok()) << spooled.error().message;
  EXPECT_TRUE(read_all(spooled.value()).empty());
}

// Each failing step reports its own SpoolPhase. The message carries the Arrow status text or the
// strerror text of the errno.
TEST_F(SpoolFileTest, FailuresNameTheirPhase) {
  auto schema = test_schema();
  {
    FailingReader source;
    auto spooled = spool_batches(source);
    ASSERT_FALSE(spooled.ok());
    EXPECT_EQ(spooled.error().phase, SpoolPhase::kReadInput);
    EXPECT_EQ(spooled.error().message, "IOError: source went away");
  }
  {
    auto started = SpoolWriter::start(schema);
    ASSERT_TRUE(started.ok()) << started.error().message;
    // A single int8 column, which does not match the schema the writer was started with.
    auto other = arrow::RecordBatch::Make(arrow::schema({arrow::field("x", arrow::int8())}), 0,
                                          {from_json(arrow::int8(), "[]")});
    auto written = started.value().write(*other);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().phase, SpoolPhase::kWriteBatch);
  }
  {
    // Points TMPDIR at a directory that does not exist so creation fails with ENOENT. TearDown
    // restores the variable.
    setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
    auto source = arrow::RecordBatchReader::Make({}, schema).ValueOrDie();
    auto spooled = spool_batches(*source);
    ASSERT_FALSE(spooled.ok());
    EXPECT_EQ(spooled.error().phase, SpoolPhase::kCreate);
    EXPECT_EQ(spooled.error().message, std::strerror(ENOENT));
  }
}

// Takes any leaf type and a 64-bit level count, so it can build the 5000-level case below.
std::shared_ptr<arrow::DataType> nested_lists(std::shared_ptr<arrow::DataType> leaf,
                                              uint64_t levels) {
  for (uint64_t i = 0; i < levels; ++i) leaf = arrow::list(leaf);
  return leaf;
}

// A value of `levels` lists around `leaf`, as JSON.
std::string nested_json(uint64_t levels, const std::string& leaf) {
  // nested_json(2, "7") gives "[[7]]".
  return std::string(levels, '[') + leaf + std::string(levels, ']');
}

struct DeepCase {
  const char* name;
  std::shared_ptr<arrow::DataType> type;
  std::string json;
};

// Arrow's IPC writer and reader refuse 64 levels by default; the table engine allows 128, and
// the flatbuffers verifier of Arrow's reader stops a schema at kMaxSpoolNesting.
TEST_F(SpoolFileTest, ReadsBackColumnsAsDeepAsItHolds) {
  // The list case nests exactly kMaxSpoolNesting lists holding one value and a null row. The
  // dictionary case wraps one list fewer around a dictionary leaf, and its empty json makes it all
  // nulls.
  const DeepCase cases[] = {
      {"lists", nested_lists(arrow::int64(), kMaxSpoolNesting),
       "[" + nested_json(kMaxSpoolNesting, "7") + ", null]"},
      {"lists of a dictionary",
       nested_lists(arrow::dictionary(arrow::int32(), arrow::utf8()), kMaxSpoolNesting - 1), ""},
  };
  for (const DeepCase& deep : cases) {
    auto schema = arrow::schema({arrow::field("deep", deep.type)});
    // An empty json selects a two-row column of nulls.
    auto column = deep.json.empty() ? arrow::MakeArrayOfNull(deep.type, 2).ValueOrDie()
                                    : from_json(deep.type, deep.json.c_str());
    auto batch = arrow::RecordBatch::Make(schema, 2, {column});
    auto source = arrow::RecordBatchReader::Make({batch}, schema).ValueOrDie();
    auto spooled = spool_batches(*source);
    ASSERT_TRUE(spooled.ok()) << deep.name << ": " << spooled.error().message;
    auto read = read_all(spooled.value());
    ASSERT_EQ(read.size(), 1u) << deep.name;
    EXPECT_TRUE(read[0]->Equals(*batch)) << deep.name;
  }
}

TEST_F(SpoolFileTest, RefusesColumnsTooDeepToReadBack) {
  // One level past the limit and 5000 levels are both refused by start before any batch is
  // written. The error names "deep", not the flat column before it.
  for (uint64_t levels : {kMaxSpoolNesting + 1, uint64_t{5000}}) {
    auto schema = arrow::schema({arrow::field("flat", arrow::int64()),
                                 arrow::field("deep", nested_lists(arrow::int64(), levels))});
    auto started = SpoolWriter::start(schema);
    ASSERT_FALSE(started.ok()) << levels;
    EXPECT_EQ(started.error().phase, SpoolPhase::kTooDeep) << levels;
    EXPECT_EQ(started.error().message, "deep") << levels;
  }
}

// Most file systems accept O_TMPFILE, so the named fallback is exercised directly.
TEST_F(SpoolFileTest, NamedFallbackIsUnlinkedAtOnce) {
  // The descriptor returned by create_unlinked_file refers to a file with no links and mode 0600.
  // The one-byte write shows it is open for writing.
  auto created = create_unlinked_file(dir_);
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_TRUE(fs::is_empty(dir_));
  struct stat info;
  ASSERT_EQ(fstat(created.value().get(), &info), 0);
  EXPECT_EQ(info.st_nlink, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(write(created.value().get(), "x", 1), 1);
}

}  // namespace
}  // namespace tavrin::tables
