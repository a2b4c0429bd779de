// Cell fingerprints: which values of which types the canonical encoding makes
// equal, and the sorting of two sides' rows into changed, added, removed and
// duplicate keys.
#include "tables/row_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arrow/api.h"
#include "batches_input.h"

namespace tavrin::tables {
namespace {

// Fixed keys make fingerprints repeat from run to run; the tests compare fingerprints only with
// each other, never with literals.
const RowHasher kHasher(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);

using testing::array_of;

// The cell fingerprint of the first value of a one-value JSON array.
Fingerprint cell(const std::shared_ptr<arrow::DataType>& type, const std::string& json) {
  // Hashes row 0 of the parsed array, so each JSON array here holds one value.
  return cell_hash(kHasher, *array_of(type, json), 0);
}

// Goes through a builder so that any bit pattern, such as a NaN payload, can be stored.
Fingerprint double_cell(double x) {
  arrow::DoubleBuilder builder;
  EXPECT_TRUE(builder.Append(x).ok());
  return cell_hash(kHasher, **builder.Finish(), 0);
}

// Integers, floats and booleans hash as one number space: 3 and 3.0 match, and true matches 1.
// 2^53 matches across Int64 and Float64, but 2^53 + 2 does not, although a double holds it
// exactly. UInt64 max and Int64 -1 share bits but not value, so they differ.
TEST(CellEncodingTest, NumbersShareOneSpaceUpToTwoToThe53) {
  EXPECT_EQ(cell(arrow::int64(), "[3]"), cell(arrow::float64(), "[3.0]"));
  EXPECT_EQ(cell(arrow::int64(), "[3]"), cell(arrow::uint8(), "[3]"));
  EXPECT_EQ(cell(arrow::boolean(), "[true]"), cell(arrow::int8(), "[1]"));
  EXPECT_EQ(cell(arrow::float32(), "[0.5]"), cell(arrow::float64(), "[0.5]"));
  EXPECT_NE(cell(arrow::float64(), "[3.5]"), cell(arrow::int64(), "[3]"));
  EXPECT_EQ(cell(arrow::float64(), "[9007199254740992.0]"),
            cell(arrow::int64(), "[9007199254740992]"));
  EXPECT_NE(cell(arrow::float64(), "[9007199254740994.0]"),
            cell(arrow::int64(), "[9007199254740994]"));
  EXPECT_EQ(cell(arrow::uint64(), "[18446744073709551615]"),
            cell(arrow::uint64(), "[18446744073709551615]"));
  EXPECT_NE(cell(arrow::uint64(), "[18446744073709551615]"), cell(arrow::int64(), "[-1]"));
}

TEST(CellEncodingTest, EveryNanIsOneValueAndZeroHasNoSign) {
  const double quiet = std::numeric_limits<double>::quiet_NaN();
  // All exponent bits set with a nonzero mantissa and the sign bit set, a NaN unlike the quiet
  // one, yet it must hash the same.
  const double other = std::bit_cast<double>(uint64_t{0xFFF0000000000123ULL});
  ASSERT_TRUE(std::isnan(other));
  EXPECT_EQ(double_cell(quiet), double_cell(other));
  EXPECT_EQ(double_cell(0.0), double_cell(-0.0));
  // Negative zero matches the integer 0, not just positive zero.
  EXPECT_EQ(double_cell(-0.0), cell(arrow::int64(), "[0]"));
}

// Decimals compare by value across width and scale, so trailing zeros after the point do not
// count: 1.50 at scale 2 matches 1.5 at scale 1. A decimal never matches an integer of the same
// value.
TEST(CellEncodingTest, DecimalsByValueWhateverTheirWidthAndScale) {
  EXPECT_EQ(cell(arrow::decimal128(10, 2), R"(["1.50"])"), cell(arrow::decimal32(5, 1), R"(["1.5"])"));
  EXPECT_EQ(cell(arrow::decimal256(40, 4), R"(["-12.3400"])"),
            cell(arrow::decimal64(6, 2), R"(["-12.34"])"));
  EXPECT_EQ(cell(arrow::decimal128(10, 2), R"(["0.00"])"), cell(arrow::decimal64(5, 0), R"(["0"])"));
  EXPECT_EQ(cell(arrow::decimal128(10, 0), R"(["100"])"), cell(arrow::decimal128(10, 1), R"(["100.0"])"));
  EXPECT_NE(cell(arrow::decimal128(10, 2), R"(["1.50"])"), cell(arrow::decimal128(10, 2), R"(["1.51"])"));
  // Never equal to a number of another kind.
  EXPECT_NE(cell(arrow::decimal128(10, 0), R"(["3"])"), cell(arrow::int64(), "[3]"));
}

// The text layouts (utf8, large, view) form one kind and the byte layouts another, fixed-size
// included. Text never matches bytes, even when both are empty, or a number.
TEST(CellEncodingTest, TextAndBytes) {
  EXPECT_NE(cell(arrow::utf8(), R"(["abc"])"), cell(arrow::binary(), R"(["abc"])"));
  EXPECT_EQ(cell(arrow::utf8(), R"(["abc"])"), cell(arrow::large_utf8(), R"(["abc"])"));
  EXPECT_EQ(cell(arrow::utf8(), R"(["abc"])"), cell(arrow::utf8_view(), R"(["abc"])"));
  EXPECT_EQ(cell(arrow::binary(), R"(["ab"])"), cell(arrow::fixed_size_binary(2), R"(["ab"])"));
  EXPECT_NE(cell(arrow::utf8(), R"(["3"])"), cell(arrow::int64(), "[3]"));
  // Even empty, a string is not a byte string.
  EXPECT_NE(cell(arrow::utf8(), R"([""])"), cell(arrow::binary(), R"([""])"));
}

// Date64 86400000 ms is one whole day and matches Date32 1. One more millisecond keeps it from
// matching either.
TEST(CellEncodingTest, CalendarValues) {
  EXPECT_EQ(cell(arrow::date64(), "[86400000]"), cell(arrow::date32(), "[1]"));
  EXPECT_NE(cell(arrow::date64(), "[86400001]"), cell(arrow::date32(), "[1]"));
  EXPECT_NE(cell(arrow::date64(), "[86400001]"), cell(arrow::date64(), "[86400000]"));
  // Time zones count only by presence.
  EXPECT_EQ(cell(arrow::timestamp(arrow::TimeUnit::NANO, "UTC"), "[3600000000000]"),
            cell(arrow::timestamp(arrow::TimeUnit::SECOND, "+01:00"), "[3600]"));
  EXPECT_NE(cell(arrow::timestamp(arrow::TimeUnit::NANO), "[3600000000000]"),
            cell(arrow::timestamp(arrow::TimeUnit::NANO, "UTC"), "[3600000000000]"));
  // Time32 1 s matches Time64 10^9 ns, and units convert within each kind. A duration never
  // matches a time, nor a month interval a day-time one.
  EXPECT_EQ(cell(arrow::time32(arrow::TimeUnit::SECOND), "[1]"),
            cell(arrow::time64(arrow::TimeUnit::NANO), "[1000000000]"));
  EXPECT_EQ(cell(arrow::duration(arrow::TimeUnit::MILLI), "[1]"),
            cell(arrow::duration(arrow::TimeUnit::MICRO), "[1000]"));
  EXPECT_NE(cell(arrow::duration(arrow::TimeUnit::SECOND), "[1]"),
            cell(arrow::time32(arrow::TimeUnit::SECOND), "[1]"));
  EXPECT_NE(cell(arrow::month_interval(), "[1]"), cell(arrow::day_time_interval(), "[[1, 0]]"));
}

// A null hashes the same whatever its type, the null type included, and differs from 0. hash_cell
// returns false for list and struct cells.
TEST(CellEncodingTest, NullsAreOneValueAndUncoveredTypesAreRefused) {
  EXPECT_EQ(cell(arrow::int64(), "[null]"), cell(arrow::utf8(), "[null]"));
  EXPECT_EQ(cell(arrow::null(), "[null]"), cell(arrow::int64(), "[null]"));
  EXPECT_NE(cell(arrow::int64(), "[null]"), cell(arrow::int64(), "[0]"));
  // The hasher is reused across the two refusals; only the return values are checked.
  SipHasher128 hasher = kHasher.start(FingerprintDomain::Cell);
  EXPECT_FALSE(hash_cell(hasher, *array_of(arrow::list(arrow::int64()), "[[1]]"), 0));
  EXPECT_FALSE(hash_cell(hasher, *array_of(arrow::struct_({arrow::field("a", arrow::int64())}),
                                           R"([{"a": 1}])"),
                         0));
}

// The same cell gives different fingerprints in the Key and Value domains, and under a hasher with
// other keys.
TEST(CellEncodingTest, DomainsKeepFingerprintsApart) {
  auto one = array_of(arrow::int64(), "[5]");
  SipHasher128 key = kHasher.start(FingerprintDomain::Key);
  SipHasher128 value = kHasher.start(FingerprintDomain::Value);
  ASSERT_TRUE(hash_cell(key, *one, 0));
  ASSERT_TRUE(hash_cell(value, *one, 0));
  EXPECT_NE(fingerprint_of(key.finish()), fingerprint_of(value.finish()));
  const RowHasher other(1, 2);
  EXPECT_NE(cell_hash(other, *one, 0), cell_hash(kHasher, *one, 0));
}

// Each type maps to a group of types whose values can compare equal. These groups match the
// equalities above: boolean and Float16 share group 1 with numbers, and decimals have their own. A
// dictionary takes its value type's group, here text.
TEST(ValueDomainTest, GroupsTypesWhoseValuesCanBeEqual) {
  EXPECT_EQ(value_domain(*arrow::null()), 0);
  EXPECT_EQ(value_domain(*arrow::boolean()), 1);
  EXPECT_EQ(value_domain(*arrow::float16()), 1);
  EXPECT_EQ(value_domain(*arrow::decimal256(40, 2)), 2);
  EXPECT_EQ(value_domain(*arrow::dictionary(arrow::int32(), arrow::utf8_view())), 3);
  EXPECT_EQ(value_domain(*arrow::fixed_size_binary(4)), 4);
  EXPECT_EQ(value_domain(*arrow::timestamp(arrow::TimeUnit::MILLI)), 5);
  EXPECT_EQ(value_domain(*arrow::date64()), 6);
  EXPECT_EQ(value_domain(*arrow::time64(arrow::TimeUnit::NANO)), 7);
  EXPECT_EQ(value_domain(*arrow::duration(arrow::TimeUnit::SECOND)), 8);
  EXPECT_EQ(value_domain(*arrow::month_day_nano_interval()), 9);
}

// A key seen more than once on either side goes only to duplicates, with its count on each side.
// So key 5 is not changed and key 6 is not added: 5 is (2, 1) and 6 is (0, 2). Key 2 is changed
// because its values 20 and 21 differ.
TEST(ClassifyTest, SortsRowsByKeyIntoChangedAddedRemovedAndDuplicates) {
  // Keys 1 and 2 on both sides (2 changed), 3 only left, 4 only right, 5 twice
  // left and once right, 6 twice right only.
  const std::vector<RowFingerprints> left{{5, 0}, {2, 20}, {1, 10}, {3, 30}, {5, 1}};
  const std::vector<RowFingerprints> right{{6, 0}, {4, 40}, {1, 10}, {2, 21}, {5, 0}, {6, 1}};
  const Classified classified = classify(left, right);
  EXPECT_EQ(classified.changed, (std::vector<Fingerprint>{2}));
  EXPECT_EQ(classified.added, (std::vector<Fingerprint>{4}));
  EXPECT_EQ(classified.removed, (std::vector<Fingerprint>{3}));
  ASSERT_EQ(classified.duplicates.size(), 2u);
  EXPECT_EQ(classified.duplicates.at(5), std::make_pair(uint64_t{2}, uint64_t{1}));
  EXPECT_EQ(classified.duplicates.at(6), std::make_pair(uint64_t{0}, uint64_t{2}));
  // Empty sides give empty results, not an error.
  const Classified empty = classify({}, {});
  EXPECT_TRUE(empty.changed.empty() && empty.added.empty() && empty.removed.empty() &&
              empty.duplicates.empty());
}

// Fingerprints are wider than 64 bits. 2^100 has zero low words yet must sort after 7, so changed
// keys are ordered by the full value, whatever the input order.
TEST(ClassifyTest, ChangedKeysComeInAscendingOrderOfTheFullWidth) {
  const Fingerprint high = Fingerprint{1} << 100;
  const Classified classified = classify({{high, 1}, {7, 1}}, {{7, 2}, {high, 2}});
  EXPECT_EQ(classified.changed, (std::vector<Fingerprint>{7, high}));
}

// Two hashers from make hash the same cell differently, because each takes its keys from the
// random source.
TEST(RowHasherTest, KeysComeFromTheRandomSource) {
  auto a = RowHasher::make();
  auto b = RowHasher::make();
  ASSERT_TRUE(a.ok() && b.ok());
  auto one = array_of(arrow::int64(), "[5]");
  EXPECT_NE(cell_hash(a.value(), *one, 0), cell_hash(b.value(), *one, 0));
}

// Key columns must have a comparable type. Value columns may also be nested, as list and struct
// are here. A dictionary counts by its value type, so a dictionary of utf8 passes as a value.
TEST(RejectUnhashableColumnsTest, KeysMustBeComparableAndValuesNestedOrComparable) {
  using arrow::field;
  const std::vector<std::string> keys{"id"};
  const auto ok = arrow::schema({field("id", arrow::int64()), field("tags", arrow::list(arrow::utf8())),
                                 field("s", arrow::struct_({field("a", arrow::int8())})),
                                 field("d", arrow::dictionary(arrow::int32(), arrow::utf8())),
                                 field("t", arrow::time32(arrow::TimeUnit::SECOND))});
  EXPECT_TRUE(reject_unhashable_columns(*ok, keys).ok());

  const auto list_key = arrow::schema({field("id", arrow::list(arrow::int64()))});
  const auto refused = reject_unhashable_columns(*list_key, keys);
  ASSERT_FALSE(refused.ok());
  // The error names the refused column and its type text.
  EXPECT_EQ(std::get<UnsupportedType>(refused.error()).column, "id");
  EXPECT_EQ(std::get<UnsupportedType>(refused.error()).type_text, "List(Int64)");

  // Not nested, not comparable: refused even as a value column, with its
  // declared type.
  const auto ree = arrow::schema({field("id", arrow::int64()),
                                  field("r", arrow::run_end_encoded(arrow::int32(), arrow::utf8())),
                                  field("later", arrow::list(arrow::int8()))});
  const auto ree_refused = reject_unhashable_columns(*ree, keys);
  ASSERT_FALSE(ree_refused.ok());
  // Run-end encoded is neither nested nor comparable, so "r" is refused even as a value. The list
  // column after it would be accepted.
  EXPECT_EQ(std::get<UnsupportedType>(ree_refused.error()).column, "r");
  const auto dictionary_of_lists =
      arrow::schema({field("dl", arrow::dictionary(arrow::int32(), arrow::list(arrow::int8())))});
  const auto dl_refused = reject_unhashable_columns(*dictionary_of_lists, keys);
  ASSERT_FALSE(dl_refused.ok());
  // A dictionary of lists is refused, and the error gives the declared dictionary type, not its
  // value type.
  EXPECT_EQ(std::get<UnsupportedType>(dl_refused.error()).type_text, "Dictionary(Int32, List(Int8))");
}

// A side of one batch, key column "id" and value column "v".
std::shared_ptr<arrow::RecordBatchReader> side_of(std::shared_ptr<arrow::Array> ids,
                                                  std::shared_ptr<arrow::Array> values) {
  // Field types follow the arrays, so each side can use different types for the same columns.
  auto schema = arrow::schema({arrow::field("id", ids->type()), arrow::field("v", values->type())});
  auto batch = arrow::RecordBatch::Make(schema, ids->length(), {ids, values});
  return *arrow::RecordBatchReader::Make({batch}, schema);
}

HashedSide hashed(const std::shared_ptr<arrow::RecordBatchReader>& reader) {
  // SideColumns lists key column indices and then value column indices: key "id" is 0, value "v"
  // is 1.
  auto side = hash_side(*reader, SideColumns{{0}, {1}}, kHasher);
  EXPECT_TRUE(side.ok());
  return std::move(side).value();
}

// Int64 keys meet Int32 keys, and Int64 values meet Float64 values, by value. Key 3 appears twice
// on the left. Key 2 holds 20 against 20.5, key 1 is only left, and key 4 is only right.
TEST(HashSideTest, RowsOfEqualValuesMatchAcrossTypesAndEncodings) {
  const HashedSide left = hashed(side_of(array_of(arrow::int64(), "[1, 2, 3, 3, null]"),
                                         array_of(arrow::int64(), "[10, 20, 30, 31, 40]")));
  const HashedSide right = hashed(side_of(array_of(arrow::int32(), "[3, 2, 4, null]"),
                                          array_of(arrow::float64(), "[30.0, 20.5, 40.0, 40.0]")));
  EXPECT_EQ(left.rows, 5u);
  // null_keys holds fingerprints, not rows. The one null key hashes the same on both sides, so the
  // sets are equal.
  EXPECT_EQ(left.null_keys.size(), 1u);
  EXPECT_EQ(right.null_keys, left.null_keys);  // a null key matches a null key
  const Classified classified = classify(left.pairs, right.pairs);
  EXPECT_EQ(classified.changed.size(), 1u);     // key 2: 20 against 20.5
  EXPECT_EQ(classified.added.size(), 1u);       // key 4
  EXPECT_EQ(classified.removed.size(), 1u);     // key 1
  EXPECT_EQ(classified.duplicates.size(), 1u);  // key 3, twice on the left
  EXPECT_EQ(classified.duplicates.begin()->second, std::make_pair(uint64_t{2}, uint64_t{1}));
  // The null keys' rows hold 40 and 40.0: unchanged.
}

TEST(HashSideTest, DictionariesAreReadAsTheirValues) {
  auto dictionary = arrow::json::DictArrayFromJSONString(arrow::dictionary(arrow::int8(), arrow::utf8()),
                                                         "[1, 0, null]", R"(["a", "b"])");
  ASSERT_TRUE(dictionary.ok());
  const HashedSide encoded = hashed(side_of(array_of(arrow::int64(), "[1, 2, 3]"), *dictionary));
  const HashedSide plain = hashed(side_of(array_of(arrow::int64(), "[1, 2, 3]"),
                                          array_of(arrow::large_utf8(), R"(["b", "a", null])")));
  const Classified classified = classify(encoded.pairs, plain.pairs);
  EXPECT_TRUE(classified.changed.empty() && classified.added.empty() && classified.removed.empty());
}

// A key column of the null type counts its rows but adds no null keys.
TEST(HashSideTest, AKeyColumnOfTypeNullIsNoNullKey) {
  const HashedSide side =
      hashed(side_of(array_of(arrow::null(), "[null, null]"), array_of(arrow::int64(), "[1, 2]")));
  EXPECT_EQ(side.rows, 2u);
  EXPECT_TRUE(side.null_keys.empty());
}

// Every read fails, so hash_side meets the error at its first batch.
class FailingReader : public arrow::RecordBatchReader {
 public:
  std::shared_ptr<arrow::Schema> schema() const override {
    return arrow::schema({arrow::field("id", arrow::int64())});
  }
  arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>*) override {
    return arrow::Status::IOError("the disk went away");
  }
};

TEST(HashSideTest, AReadFailureIsARead) {
  FailingReader reader;
  // No value columns; the key column alone is enough to reach the read.
  const auto side = hash_side(reader, SideColumns{{0}, {}}, kHasher);
  ASSERT_FALSE(side.ok());
  // The Read message is the status text of Arrow, with its code prefix.
  EXPECT_EQ(std::get<Read>(side.error()).message, "IOError: the disk went away");
}

// `rows` random cells of each kind of column below, about one in ten null,
// each sliced out of a longer array so that its cells start at an offset:
// Int64, Utf8 of varying length, Decimal128 (half of them wider than 64 bits,
// half with six trailing zeros), Boolean, Float64.
std::vector<std::shared_ptr<arrow::Array>> random_columns(int64_t rows, uint64_t seed) {
  // Seeded, so each row count gets repeatable data.
  std::mt19937_64 random(seed);
  // The value argument is drawn before the null roll inside, so the sequence of draws does not
  // depend on which cells become null.
  auto append = [&random](auto& builder, const auto& value) {
    EXPECT_TRUE((random() % 10 == 0 ? builder.AppendNull() : builder.Append(value)).ok());
  };
  // rows + offset values are built and the first three are sliced off, so every column starts at
  // offset 3.
  const int64_t offset = 3;
  arrow::Int64Builder integers;
  arrow::StringBuilder texts;
  arrow::Decimal128Builder decimals(arrow::decimal128(38, 4));
  arrow::BooleanBuilder booleans;
  arrow::DoubleBuilder doubles;
  for (int64_t row = 0; row < rows + offset; ++row) {
    append(integers, static_cast<int64_t>(random()));
    // Text from 0 to 20 bytes of one letter, the empty string included.
    append(texts, std::string(random() % 21, static_cast<char>('a' + random() % 26)));
    // The first form gives a nonzero high word in most draws; the second gives multiples of 10^6
    // that fit 64 bits.
    append(decimals, random() % 2 == 0
                         ? arrow::Decimal128(static_cast<int64_t>(random() % 1000), random())
                         : arrow::Decimal128(static_cast<int64_t>(random() % 100) * 1'000'000));
    append(booleans, random() % 2 == 0);
    // Quarters from 0 to 249.75, all exact in a double.
    append(doubles, static_cast<double>(random() % 1000) / 4.0);
  }
  std::vector<std::shared_ptr<arrow::Array>> columns;
  // Builders finish in the order the comment lists, which keys and values below rely on when they
  // index columns.
  for (arrow::ArrayBuilder* builder : std::initializer_list<arrow::ArrayBuilder*>{
           &integers, &texts, &decimals, &booleans, &doubles}) {
    std::shared_ptr<arrow::Array> whole;
    EXPECT_TRUE(builder->Finish(&whole).ok());
    columns.push_back(whole->Slice(offset, rows));
  }
  return columns;
}

// The fingerprint of a row built cell by cell.
Fingerprint row_by_cells(FingerprintDomain domain,
                         const std::vector<std::shared_ptr<arrow::Array>>& columns, int64_t row) {
  // The reference: one hasher per row fed each column's cell in column order, which
  // fingerprint_rows must reproduce.
  SipHasher128 hasher = kHasher.start(domain);
  for (const auto& column : columns) EXPECT_TRUE(hash_cell(hasher, *column, row));
  return fingerprint_of(hasher.finish());
}

// Row counts either side of the rows hashed side by side and of the rows
// split between two threads, odd ones among them.
const std::vector<int64_t> kRowCounts{0, 1, 255, 256, 257, 16'383, 16'384, 16'385, 40'001};

TEST(FingerprintRowsTest, EachRowAsItsCellsFedOneByOne) {
  for (const int64_t rows : kRowCounts) {
    const auto columns = random_columns(rows, static_cast<uint64_t>(rows));
    std::vector<Fingerprint> fingerprints(static_cast<size_t>(rows));
    // fingerprint_rows writes one fingerprint per row into the caller's buffer, which must hold
    // rows entries.
    fingerprint_rows(kHasher, FingerprintDomain::Value, columns, rows, fingerprints.data());
    for (int64_t row = 0; row < rows; ++row) {
      ASSERT_EQ(fingerprints[static_cast<size_t>(row)],
                row_by_cells(FingerprintDomain::Value, columns, row))
          << rows << " rows, row " << row;
    }
  }
}

// One batch per row count goes through a single reader, a zero-row batch included. Pairs must come
// out in read order, one per row.
TEST(HashSideTest, BatchesOfAnySizeGiveTheirRowsPairsInOrderAndNothingMore) {
  // Replaced on each pass. Every pass gives the same five field types, so the last schema also
  // fits the earlier batches.
  auto schema = arrow::schema({});
  std::vector<std::shared_ptr<arrow::RecordBatch>> batches;
  std::vector<RowFingerprints> expected;
  std::set<Fingerprint> expected_null_keys;
  for (const int64_t rows : kRowCounts) {
    // Keys: the Int64 and Utf8 columns; values: the other three.
    const auto columns = random_columns(rows, static_cast<uint64_t>(rows) + 1);
    const std::vector<std::shared_ptr<arrow::Array>> keys{columns[0], columns[1]};
    const std::vector<std::shared_ptr<arrow::Array>> values{columns[2], columns[3], columns[4]};
    schema = arrow::schema(
        {arrow::field("id", keys[0]->type()), arrow::field("name", keys[1]->type()),
         arrow::field("amount", values[0]->type()), arrow::field("flag", values[1]->type()),
         arrow::field("score", values[2]->type())});
    batches.push_back(arrow::RecordBatch::Make(schema, rows, columns));
    for (int64_t row = 0; row < rows; ++row) {
      const Fingerprint key = row_by_cells(FingerprintDomain::Key, keys, row);
      expected.push_back({key, row_by_cells(FingerprintDomain::Value, values, row)});
      // A key counts as null when either of its two cells is null; the set holds its key
      // fingerprint.
      if (keys[0]->IsNull(row) || keys[1]->IsNull(row)) expected_null_keys.insert(key);
    }
  }
  auto reader = *arrow::RecordBatchReader::Make(batches, schema);
  auto side = hash_side(*reader, SideColumns{{0, 1}, {2, 3, 4}}, kHasher);
  ASSERT_TRUE(side.ok());
  ASSERT_EQ(side.value().rows, expected.size());
  ASSERT_EQ(side.value().pairs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(side.value().pairs[i].key, expected[i].key) << "row " << i;
    ASSERT_EQ(side.value().pairs[i].value, expected[i].value) << "row " << i;
  }
  EXPECT_EQ(side.value().null_keys, expected_null_keys);
  // What the side holds between passes is its pairs, without slack.
  EXPECT_EQ(side.value().pairs.capacity(), side.value().pairs.size());
}

}  // namespace
}  // namespace tavrin::tables
