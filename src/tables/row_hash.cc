#include "tables/row_hash.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "arrow/array.h"
#include "arrow/record_batch.h"
#include "arrow/type.h"
#include "arrow/util/bit_util.h"
#include "core/invariant.h"
#include "core/side_by_side.h"
#include "tables/cell_encoders.h"
#include "tables/decoded_columns.h"
#include "tables/polling.h"
#include "tables/read_error.h"
#include "tables/side_columns.h"
#include "tables/table_input.h"
#include "tables/type_text.h"

namespace tavrin::tables {
namespace {

// Rows whose hashers are kept side by side while each column feeds its cells
// to them: the rows' hashes are independent, so the processor overlaps them,
// and this many hashers stay within the first-level cache.
constexpr int64_t kRowsPerRun = 256;

// Starting a thread takes tens of microseconds, as long as hashing about a
// thousand rows; from this many rows on, a second thread clearly pays.
constexpr int64_t kRowsWorthASecondThread = 16'384;

std::vector<CellEncoder> encoders_of(const std::vector<std::shared_ptr<arrow::Array>>& columns) {
  std::vector<CellEncoder> encoders;
  encoders.reserve(columns.size());
  for (const auto& column : columns) {
    auto encoder = CellEncoder::of(*column);
    if (!encoder) {
      invariant_failed("rows are fingerprinted only in columns reject_unhashable_columns passed");
    }
    encoders.push_back(*encoder);
  }
  return encoders;
}

// The fingerprints under `domain` of rows [first, first + count), each handed
// to write(row, fingerprint).
template <typename Write>
void fingerprint_run(const RowHasher& hasher, FingerprintDomain domain,
                     const std::vector<CellEncoder>& encoders, int64_t first, int64_t count,
                     const Cancellation* cancellation, const Write& write) {
  const SipHasher128 started = hasher.start(domain);
  std::vector<SipHasher128> hashers(static_cast<size_t>(std::min(count, kRowsPerRun)), started);
  for (int64_t run = first; run < first + count; run += kRowsPerRun) {
    poll(cancellation, run - first);  // a single batch may hold millions of rows
    const int64_t rows = std::min(kRowsPerRun, first + count - run);
    std::fill_n(hashers.begin(), rows, started);
    for (const CellEncoder& encoder : encoders) encoder.feed(hashers.data(), run, rows);
    for (int64_t i = 0; i < rows; ++i) {
      write(run + i, fingerprint_of(hashers[static_cast<size_t>(i)].finish()));
    }
  }
}

bool has_a_second_core() {
  static const bool second_core = std::thread::hardware_concurrency() >= 2;
  return second_core;
}

// Runs first() here and second() on a helper thread when `worth_a_thread`
// and there is a second core, else both here. What the helper throws is
// thrown here once both are done.
template <typename First, typename Second>
void run_both(bool worth_a_thread, const First& first, const Second& second) {
  if (worth_a_thread && has_a_second_core()) {
    run_side_by_side(second, first);
  } else {
    first();
    second();
  }
}

// Runs work(first, count) over rows [0, rows), the second half on a helper
// thread when there are enough rows to pay for it. Each row is worked on
// exactly once whichever way, so results do not depend on it.
template <typename Work>
void split_across_two_threads(int64_t rows, const Work& work) {
  const int64_t half = rows / 2;
  run_both(
      rows >= kRowsWorthASecondThread, [&] { work(int64_t{0}, half); },
      [&] { work(half, rows - half); });
}

// Adds the key of every row with a null key cell to `null_keys`, reading each
// key column's validity bitmap. A column of type Null has no bitmap: its
// cells encode as null without making the key one with a null.
void note_null_keys(const std::vector<std::shared_ptr<arrow::Array>>& keys,
                    const std::vector<RowFingerprints>& pairs, std::set<Fingerprint>& null_keys) {
  const auto rows = static_cast<int64_t>(pairs.size());
  for (const auto& column : keys) {
    if (column->type_id() == arrow::Type::NA || column->null_count() == 0) continue;
    const uint8_t* validity = column->null_bitmap_data();
    if (validity == nullptr) {
      // No bitmap yet nulls: every cell is null, as Arrow's IsNull reads it.
      if (column->null_count() != column->length()) continue;
      for (const RowFingerprints& pair : pairs) null_keys.insert(pair.key);
      continue;
    }
    for (int64_t row = 0; row < rows; ++row) {
      if (!arrow::bit_util::GetBit(validity, column->offset() + row)) {
        null_keys.insert(pairs[static_cast<size_t>(row)].key);
      }
    }
  }
}

// A side's pairs as they come, kept in chunks of pages mapped for them alone:
// releasing a chunk returns its memory to the system at once, whatever the
// allocator would do with a block that size, so joining the chunks into one
// list of exactly the side's rows holds little more than one copy at a time.
class PairChunks {
 public:
  PairChunks() = default;
  PairChunks(const PairChunks&) = delete;
  PairChunks& operator=(const PairChunks&) = delete;
  ~PairChunks() {
    for (Chunk& chunk : chunks_) release(chunk);
  }

  void append(const RowFingerprints* pairs, size_t count) {
    while (count != 0) {
      if (chunks_.empty() || chunks_.back().size == kPairsPerChunk) chunks_.push_back(new_chunk());
      Chunk& chunk = chunks_.back();
      const size_t taken = std::min(count, kPairsPerChunk - chunk.size);
      std::copy_n(pairs, taken, chunk.pairs + chunk.size);
      chunk.size += taken;
      size_ += taken;
      pairs += taken;
      count -= taken;
    }
  }

  // Every pair in order, each chunk released once copied.
  std::vector<RowFingerprints> joined() && {
    std::vector<RowFingerprints> all;
    all.reserve(size_);
    for (Chunk& chunk : chunks_) {
      all.insert(all.end(), chunk.pairs, chunk.pairs + chunk.size);
      release(chunk);
    }
    return all;
  }

 private:
  static constexpr size_t kChunkBytes = size_t{8} << 20;
  static constexpr size_t kPairsPerChunk = kChunkBytes / sizeof(RowFingerprints);

  struct Chunk {
    RowFingerprints* pairs;
    size_t size;
  };

  // Untouched pages cost nothing until written.
  static Chunk new_chunk() {
    void* pages =
        mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return Chunk{static_cast<RowFingerprints*>(pages), 0};
  }
  static void release(Chunk& chunk) {
    if (chunk.pairs != nullptr) munmap(chunk.pairs, kChunkBytes);
    chunk.pairs = nullptr;
  }

  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

// The type a dictionary-encoded type decodes to (through nested
// dictionaries); any other type itself.
const arrow::DataType& decoded_type(const arrow::DataType& type) {
  const arrow::DataType* value_type = &type;
  while (value_type->id() == arrow::Type::DICTIONARY) {
    value_type = static_cast<const arrow::DictionaryType&>(*value_type).value_type().get();
  }
  return *value_type;
}

// The value domain of a decoded type, or -1 for a type the encoding does not
// cover (times of day only in the units that hold them whole: seconds and
// milliseconds for Time32, micro- and nanoseconds for Time64).
int domain_or_none(const arrow::DataType& type) {
  switch (type.id()) {
    case arrow::Type::NA: return 0;
    case arrow::Type::BOOL:
    case arrow::Type::INT8:
    case arrow::Type::INT16:
    case arrow::Type::INT32:
    case arrow::Type::INT64:
    case arrow::Type::UINT8:
    case arrow::Type::UINT16:
    case arrow::Type::UINT32:
    case arrow::Type::UINT64:
    case arrow::Type::HALF_FLOAT:
    case arrow::Type::FLOAT:
    case arrow::Type::DOUBLE: return 1;
    case arrow::Type::DECIMAL32:
    case arrow::Type::DECIMAL64:
    case arrow::Type::DECIMAL128:
    case arrow::Type::DECIMAL256: return 2;
    case arrow::Type::STRING:
    case arrow::Type::LARGE_STRING:
    case arrow::Type::STRING_VIEW: return 3;
    case arrow::Type::BINARY:
    case arrow::Type::FIXED_SIZE_BINARY:
    case arrow::Type::LARGE_BINARY:
    case arrow::Type::BINARY_VIEW: return 4;
    case arrow::Type::TIMESTAMP: return 5;
    case arrow::Type::DATE32:
    case arrow::Type::DATE64: return 6;
    case arrow::Type::TIME32: {
      const auto unit = static_cast<const arrow::Time32Type&>(type).unit();
      return unit == arrow::TimeUnit::SECOND || unit == arrow::TimeUnit::MILLI ? 7 : -1;
    }
    case arrow::Type::TIME64: {
      const auto unit = static_cast<const arrow::Time64Type&>(type).unit();
      return unit == arrow::TimeUnit::MICRO || unit == arrow::TimeUnit::NANO ? 7 : -1;
    }
    case arrow::Type::DURATION: return 8;
    case arrow::Type::INTERVAL_MONTHS:
    case arrow::Type::INTERVAL_DAY_TIME:
    case arrow::Type::INTERVAL_MONTH_DAY_NANO: return 9;
    default: return -1;
  }
}

}  // namespace

Result<RowHasher, TableDiffError> RowHasher::make() {
  unsigned char bytes[16];
  size_t filled = 0;
  while (filled < sizeof(bytes)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_err(TableDiffError(Read{
          std::string("could not obtain a random hash key from the OS: ") + std::strerror(errno)}));
    }
    filled += static_cast<size_t>(got);
  }
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  for (int i = 7; i >= 0; --i) {
    k0 = (k0 << 8) | bytes[i];
    k1 = (k1 << 8) | bytes[8 + i];
  }
  return RowHasher(k0, k1);
}

Fingerprint fingerprint_of(const Digest128& digest) {
  return (Fingerprint{digest.h1} << 64) | digest.h2;
}

bool hash_cell(SipHasher128& hasher, const arrow::Array& array, int64_t row) {
  const auto encoder = CellEncoder::of(array);
  if (!encoder) return false;
  encoder->feed(&hasher, row, 1);
  return true;
}

void fingerprint_rows(const RowHasher& hasher, FingerprintDomain domain,
                      const std::vector<std::shared_ptr<arrow::Array>>& columns, int64_t rows,
                      Fingerprint* out) {
  const std::vector<CellEncoder> encoders = encoders_of(columns);
  const Cancellation* cancellation = current_cancellation();
  split_across_two_threads(rows, [&](int64_t first, int64_t count) {
    fingerprint_run(hasher, domain, encoders, first, count, cancellation,
                    [out](int64_t row, Fingerprint fingerprint) { out[row] = fingerprint; });
  });
}

Fingerprint cell_hash(const RowHasher& hasher, const arrow::Array& array, int64_t row) {
  return CellHashes(hasher, array).at(row);
}

namespace {

CellEncoder encoder_of(const arrow::Array& column) {
  std::optional<CellEncoder> encoder = CellEncoder::of(column);
  if (!encoder) {
    invariant_failed("cell_hash is asked only of columns whose type the encoding covers");
  }
  return *encoder;
}

}  // namespace

CellHashes::CellHashes(const RowHasher& hasher, const arrow::Array& column)
    : hasher_(hasher), encoder_(encoder_of(column)) {}

Fingerprint CellHashes::at(int64_t row) const {
  SipHasher128 cell = hasher_.start(FingerprintDomain::Cell);
  encoder_.feed(&cell, row, 1);
  return fingerprint_of(cell.finish());
}

Status<TableDiffError> reject_unhashable_columns(const arrow::Schema& schema,
                                                 const std::vector<std::string>& key_names) {
  for (const auto& field : schema.fields()) {
    if (domain_or_none(decoded_type(*field->type())) >= 0) continue;
    const bool is_key =
        std::find(key_names.begin(), key_names.end(), field->name()) != key_names.end();
    if (!is_key && is_nested_column(*field->type())) continue;
    return make_err(TableDiffError(UnsupportedType{field->name(), type_text(*field->type())}));
  }
  return {};
}

int value_domain(const arrow::DataType& type) {
  const arrow::DataType& value_type = decoded_type(type);
  const int domain = domain_or_none(value_type);
  if (domain < 0) {
    invariant_failed(("internal error: entered unreachable code: value_domain reached " +
                      value_type.ToString() +
                      ", which is not hashable; reject_unhashable_columns must reject it before "
                      "any caller")
                         .c_str());
  }
  return domain;
}

Result<std::vector<std::shared_ptr<arrow::Array>>, TableDiffError> key_fingerprints(
    const arrow::RecordBatch& batch, std::span<const int> key_indices, const RowHasher& hasher,
    std::vector<Fingerprint>& out) {
  TAVRIN_ASSIGN_OR_RETURN(auto keys, prepared_columns(batch, key_indices));
  out.resize(static_cast<size_t>(batch.num_rows()));
  fingerprint_rows(hasher, FingerprintDomain::Key, keys, batch.num_rows(), out.data());
  return keys;
}

Result<HashedSide, TableDiffError> hash_side(arrow::RecordBatchReader& reader,
                                             const SideColumns& columns, const RowHasher& hasher) {
  HashedSide side;
  const Cancellation* cancellation = current_cancellation();
  PairChunks chunks;
  std::vector<RowFingerprints> batch_pairs;  // reused from batch to batch
  for (;;) {
    std::shared_ptr<arrow::RecordBatch> batch;
    TAVRIN_RETURN_IF_ERROR(from_arrow(reader.ReadNext(&batch)));
    if (batch == nullptr) break;
    throw_if_cancelled(cancellation);
    TAVRIN_RETURN_IF_ERROR(check_batch(*batch, *reader.schema()));
    TAVRIN_ASSIGN_OR_RETURN(const auto keys, prepared_columns(*batch, columns.keys));
    TAVRIN_ASSIGN_OR_RETURN(const auto values, prepared_columns(*batch, columns.values));
    const int64_t rows = batch->num_rows();
    const std::vector<CellEncoder> key_encoders = encoders_of(keys);
    const std::vector<CellEncoder> value_encoders = encoders_of(values);
    batch_pairs.resize(static_cast<size_t>(rows));
    RowFingerprints* const out = batch_pairs.data();
    split_across_two_threads(rows, [&](int64_t first, int64_t count) {
      fingerprint_run(hasher, FingerprintDomain::Key, key_encoders, first, count, cancellation,
                      [out](int64_t row, Fingerprint key) { out[row].key = key; });
      fingerprint_run(hasher, FingerprintDomain::Value, value_encoders, first, count, cancellation,
                      [out](int64_t row, Fingerprint value) { out[row].value = value; });
    });
    note_null_keys(keys, batch_pairs, side.null_keys);
    chunks.append(batch_pairs.data(), batch_pairs.size());
    side.rows += static_cast<uint64_t>(rows);
  }
  side.pairs = std::move(chunks).joined();
  return side;
}

Classified classify(std::vector<RowFingerprints> left, std::vector<RowFingerprints> right) {
  auto by_key = [](const RowFingerprints& a, const RowFingerprints& b) { return a.key < b.key; };
  run_both(
      std::min(left.size(), right.size()) >= static_cast<size_t>(kRowsWorthASecondThread),
      [&] { std::sort(left.begin(), left.end(), polling(by_key)); },
      [&] { std::sort(right.begin(), right.end(), polling(by_key)); });
  Classified classified;
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() || j < right.size()) {
    const Fingerprint key = j == right.size() || (i < left.size() && left[i].key < right[j].key)
                                ? left[i].key
                                : right[j].key;
    const size_t left_first = i;
    const size_t right_first = j;
    while (i < left.size() && left[i].key == key) ++i;
    while (j < right.size() && right[j].key == key) ++j;
    const uint64_t left_count = i - left_first;
    const uint64_t right_count = j - right_first;
    if (left_count > 1 || right_count > 1) {
      classified.duplicates.emplace(key, std::make_pair(left_count, right_count));
    } else if (right_count == 0) {
      classified.removed.push_back(key);
    } else if (left_count == 0) {
      classified.added.push_back(key);
    } else if (left[left_first].value != right[right_first].value) {
      classified.changed.push_back(key);
    }
  }
  return classified;
}

}  // namespace tavrin::tables
