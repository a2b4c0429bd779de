/*
 * Selects rows of Arrow arrays and joins batches for the diff's results. filtered and taken both
 * go through selected, which retries a kernel on an offset-based copy of a view-typed column when
 * Arrow reports it not implemented. push_filtered turns a pass's per-row mask into one boolean
 * filter, applies it to every column and appends the batch. concat_or_empty then joins what was
 * kept. Every Arrow failure comes back as the diff's Read error.
 */
#include "tables/result_batches.h"

#include <algorithm>

#include "arrow/api.h"
#include "arrow/array/concatenate.h"
#include "arrow/compute/api.h"
#include "tables/decoded_columns.h"
#include "tables/read_error.h"

namespace tavrin::tables {
namespace {

// `type` with every string and binary view (and list view) replaced by its
// offset-based form, which Arrow's selection kernels cover; null when `type`
// holds none.
std::shared_ptr<arrow::DataType> without_views(const std::shared_ptr<arrow::DataType>& type) {
  // Each child is rewritten recursively; `changed` records whether any child held a view, and
  // unchanged children keep their original field.
  const auto plain_fields = [](const arrow::FieldVector& fields, bool& changed) {
    arrow::FieldVector plain;
    for (const auto& field : fields) {
      auto field_type = without_views(field->type());
      changed = changed || field_type != nullptr;
      plain.push_back(field_type ? field->WithType(field_type) : field);
    }
    return plain;
  };
  bool changed = false;
  switch (type->id()) {
    case arrow::Type::STRING_VIEW: return arrow::large_utf8();
    case arrow::Type::BINARY_VIEW: return arrow::large_binary();
    case arrow::Type::LIST:
    case arrow::Type::LARGE_LIST:
    case arrow::Type::LIST_VIEW:
    case arrow::Type::LARGE_LIST_VIEW: {
      const auto fields = plain_fields(type->fields(), changed);
      // A list with view-free children needs no rewrite, but a list view is always converted, even
      // when its children are plain.
      if (!changed && type->id() != arrow::Type::LIST_VIEW &&
          type->id() != arrow::Type::LARGE_LIST_VIEW) {
        return nullptr;
      }
      // Every list kind ends up as a large list, so list<string_view> becomes
      // large_list<large_utf8>.
      return arrow::large_list(fields.front());
    }
    case arrow::Type::FIXED_SIZE_LIST: {
      const auto fields = plain_fields(type->fields(), changed);
      if (!changed) return nullptr;
      // The fixed size is kept, so only the child type changes.
      return arrow::fixed_size_list(
          fields.front(), static_cast<const arrow::FixedSizeListType&>(*type).list_size());
    }
    case arrow::Type::STRUCT: {
      const auto fields = plain_fields(type->fields(), changed);
      return changed ? arrow::struct_(fields) : nullptr;
    }
    // Any other type is left unchanged.
    default: return nullptr;
  }
}

// Runs a selection kernel on `column`; where Arrow has none for a view type,
// on the column cast to its offset-based form, cast back afterwards.
template <typename Select>
Result<std::shared_ptr<arrow::Array>, TableDiffError> selected(
    const std::shared_ptr<arrow::Array>& column, const Select& select) {
  auto direct = select(column);
  if (direct.ok()) return std::move(direct).ValueUnsafe().make_array();
  const auto plain_type = without_views(column->type());
  // The fallback is tried only for NotImplemented on a type that has an offset-based form; any
  // other failure is reported as it is.
  if (!direct.status().IsNotImplemented() || plain_type == nullptr) {
    return make_err(read_error(direct.status()));
  }
  TAVRIN_ASSIGN_OR_RETURN(auto plain, from_arrow(arrow::compute::Cast(*column, plain_type)));
  TAVRIN_ASSIGN_OR_RETURN(auto picked, from_arrow(select(plain)));
  // The result is cast back, so a string_view column filtered through large_utf8 comes back as
  // string_view.
  return from_arrow(arrow::compute::Cast(*picked.make_array(), column->type()));
}

}  // namespace

Result<std::shared_ptr<arrow::Array>, TableDiffError> filtered(
    const std::shared_ptr<arrow::Array>& column, const std::shared_ptr<arrow::Array>& filter) {
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  return selected(column, [&](const std::shared_ptr<arrow::Array>& array) {
    return arrow::compute::Filter(array, filter);
  });
}

Result<std::shared_ptr<arrow::Array>, TableDiffError> taken(
    const std::shared_ptr<arrow::Array>& column, const std::shared_ptr<arrow::Array>& indices) {
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  return selected(column, [&](const std::shared_ptr<arrow::Array>& array) {
    return arrow::compute::Take(array, indices);
  });
}

Status<TableDiffError> push_filtered(const std::shared_ptr<arrow::Schema>& schema,
                                     std::span<const std::shared_ptr<arrow::Array>> columns,
                                     std::span<const uint8_t> mask,
                                     std::vector<std::shared_ptr<arrow::RecordBatch>>& kept) {
  // `selected` becomes the new batch's row count and must equal the filter's output length.
  const auto selected = static_cast<int64_t>(std::count(mask.begin(), mask.end(), uint8_t{1}));
  // With no row selected, nothing is pushed, so `kept` never gains an empty batch and no filter is
  // built.
  if (selected == 0) return {};
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  arrow::BooleanBuilder builder;
  TAVRIN_RETURN_IF_ERROR(
      from_arrow(builder.AppendValues(mask.data(), static_cast<int64_t>(mask.size()))));
  std::shared_ptr<arrow::Array> filter;
  TAVRIN_RETURN_IF_ERROR(from_arrow(builder.Finish(&filter)));

  std::vector<std::shared_ptr<arrow::Array>> kept_columns;
  kept_columns.reserve(columns.size());
  for (const auto& column : columns) {
    TAVRIN_ASSIGN_OR_RETURN(auto kept_rows, filtered(column, filter));
    kept_columns.push_back(std::move(kept_rows));
  }
  // The batch takes `schema`, so the columns must match its fields in number and order.
  kept.push_back(arrow::RecordBatch::Make(schema, selected, std::move(kept_columns)));
  return {};
}

Result<std::shared_ptr<arrow::RecordBatch>, TableDiffError> concat_or_empty(
    const std::shared_ptr<arrow::Schema>& schema,
    const std::vector<std::shared_ptr<arrow::RecordBatch>>& batches) {
  // Callers always get a batch, even when a pass kept no rows.
  if (batches.empty()) return from_arrow(arrow::RecordBatch::MakeEmpty(schema));
  // A single batch is returned as it is, without copying.
  if (batches.size() == 1) return batches.front();
  int64_t rows = 0;
  for (const auto& batch : batches) rows += batch->num_rows();
  std::vector<std::shared_ptr<arrow::Array>> columns;
  columns.reserve(static_cast<size_t>(schema->num_fields()));
  // Column i of every batch is concatenated in batch order, so each batch must have the schema's
  // fields.
  for (int i = 0; i < schema->num_fields(); ++i) {
    arrow::ArrayVector pieces;
    pieces.reserve(batches.size());
    for (const auto& batch : batches) pieces.push_back(batch->column(i));
    TAVRIN_ASSIGN_OR_RETURN(auto joined, from_arrow(arrow::Concatenate(pieces)));
    columns.push_back(std::move(joined));
  }
  return arrow::RecordBatch::Make(schema, rows, std::move(columns));
}

Result<std::shared_ptr<arrow::Array>, TableDiffError> cast_to(
    const std::shared_ptr<arrow::Array>& array, const std::shared_ptr<arrow::DataType>& type) {
  // A type already equal is returned without a compute call.
  if (array->type()->Equals(*type)) return array;
  TAVRIN_RETURN_IF_ERROR(from_arrow(compute_ready()));
  // A value that does not fit the target type makes the cast fail, and that failure is reported as
  // a Read error.
  return from_arrow(arrow::compute::Cast(*array, type));
}

}  // namespace tavrin::tables
