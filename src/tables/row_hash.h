// Row and cell fingerprints: keyed 128-bit digests of the canonical encodings
// of cells, under which equal fingerprints are taken as equal values. The
// encoding makes some values of different types equal (an Int64 3, a Float64
// 3.0, a Boolean true against 1) and keeps others apart (the string "3" and
// the integer 3).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/cell_encoders.h"
#include "tables/error.h"
#include "tables/siphash.h"

namespace tavrin::tables {

using Fingerprint = unsigned __int128;

// What a fingerprint covers, fed first.
enum class FingerprintDomain : uint8_t { Key = 1, Value = 2, Cell = 3 };

// The hashing key of one table diff, from the operating system's random
// source: fingerprints of its two sides and passes compare, those of
// different diffs do not.
class RowHasher {
 public:
  static Result<RowHasher, TableDiffError> make();
  RowHasher(uint64_t k0, uint64_t k1) : k0_(k0), k1_(k1) {}

  // A hasher for one fingerprint, its domain byte fed.
  SipHasher128 start(FingerprintDomain domain) const {
    SipHasher128 hasher(k0_, k1_);
    hasher.update_byte(static_cast<uint8_t>(domain));
    return hasher;
  }

 private:
  uint64_t k0_;
  uint64_t k1_;
};

Fingerprint fingerprint_of(const Digest128& digest);

// Feeds the canonical encoding of array[row]. False, feeding nothing, for a
// type the encoding does not cover (dictionaries are decoded before they
// reach here; nested types are not compared).
bool hash_cell(SipHasher128& hasher, const arrow::Array& array, int64_t row);

// The cell fingerprint of array[row], whose type the encoding covers.
Fingerprint cell_hash(const RowHasher& hasher, const arrow::Array& array, int64_t row);

// The cell fingerprints of one column, whose type the encoding covers, with
// its encoding resolved once for all its cells.
class CellHashes {
 public:
  CellHashes(const RowHasher& hasher, const arrow::Array& column);
  Fingerprint at(int64_t row) const;

 private:
  const RowHasher& hasher_;
  CellEncoder encoder_;
};

// Nothing when every column can be compared; else UnsupportedType for the
// first, in schema order, that cannot: a key column of a type the encoding
// does not cover, or a value column of such a type that is not nested (nested
// value columns are left out of the comparison).
Status<TableDiffError> reject_unhashable_columns(const arrow::Schema& schema,
                                                 const std::vector<std::string>& key_names);

// The group of types whose values can be equal: a change of type within a
// group can leave a value unchanged, across groups it cannot.
int value_domain(const arrow::DataType& type);

// The fingerprints under `domain` of rows [0, rows) of `columns`, which must
// all be of types the encoding covers, written to out[0, rows). Each row's
// cells are fed in column order. Many rows are split between the calling
// thread and a helper thread; the fingerprints are the same either way.
void fingerprint_rows(const RowHasher& hasher, FingerprintDomain domain,
                      const std::vector<std::shared_ptr<arrow::Array>>& columns, int64_t rows,
                      Fingerprint* out);

// The key columns of `batch` at `key_indices`, decoded, with each row's key
// fingerprint written to `out` (resized to the batch), as the hashing pass
// computes them.
Result<std::vector<std::shared_ptr<arrow::Array>>, TableDiffError> key_fingerprints(
    const arrow::RecordBatch& batch, std::span<const int> key_indices, const RowHasher& hasher,
    std::vector<Fingerprint>& out);

// One row of a side: its key and value fingerprints.
struct RowFingerprints {
  Fingerprint key;
  Fingerprint value;
};

// Where a side holds its key columns (in key-list order) and its compared
// value columns (in the order of the common value list).
struct SideColumns {
  std::vector<int> keys;
  std::vector<int> values;
};

// One side's rows reduced to fingerprints, in the side's row order.
struct HashedSide {
  std::vector<RowFingerprints> pairs;
  uint64_t rows = 0;
  std::set<Fingerprint> null_keys;  // keys with a null key cell (not of type Null)
};

// Reads every batch of `reader` and fingerprints each row: the key cells
// under the key domain, the value cells under the value domain, a large
// batch's rows split between two threads as fingerprint_rows does. The
// columns must have passed reject_unhashable_columns. A batch that cannot be
// read or decoded fails with Read.
Result<HashedSide, TableDiffError> hash_side(arrow::RecordBatchReader& reader,
                                             const SideColumns& columns, const RowHasher& hasher);

// The two sides' rows sorted out by key.
struct Classified {
  std::vector<Fingerprint> changed;  // one row each side, values differ; ascending
  std::vector<Fingerprint> added;    // one row on the right, none on the left; ascending
  std::vector<Fingerprint> removed;  // one row on the left, none on the right; ascending
  // Keys with more than one row on either side: (left count, right count).
  std::map<Fingerprint, std::pair<uint64_t, uint64_t>> duplicates;
};

Classified classify(std::vector<RowFingerprints> left, std::vector<RowFingerprints> right);

}  // namespace tavrin::tables
