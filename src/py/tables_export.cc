#include "py/tables_export.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "arrow/api.h"
#include "arrow/c/abi.h"
#include "arrow/c/bridge.h"
#include "arrow/compute/api.h"
#include "tables/decoded_columns.h"

namespace velmora {
namespace {

void set_arrow_error(const arrow::Status& status) {
  PyErr_SetString(PyExc_Exception, status.message().c_str());
}

void release_schema_capsule(PyObject* capsule) {
  auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, "arrow_schema"));
  if (schema == nullptr) {
    PyErr_Clear();
    return;
  }
  if (schema->release != nullptr) schema->release(schema);
  delete schema;
}

void release_stream_capsule(PyObject* capsule) {
  auto* stream =
      static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
  if (stream == nullptr) {
    PyErr_Clear();
    return;
  }
  if (stream->release != nullptr) stream->release(stream);
  delete stream;
}

// Yields one batch, cast column by column to `schema` when it is not the
// batch's own (can_cast_to has accepted it).
class OneBatchReader final : public arrow::RecordBatchReader {
 public:
  OneBatchReader(std::shared_ptr<arrow::RecordBatch> batch, std::shared_ptr<arrow::Schema> schema)
      : batch_(std::move(batch)), schema_(std::move(schema)) {}

  std::shared_ptr<arrow::Schema> schema() const override { return schema_; }

  arrow::Status ReadNext(std::shared_ptr<arrow::RecordBatch>* next) override {
    if (done_) {
      *next = nullptr;
      return arrow::Status::OK();
    }
    done_ = true;
    if (batch_->schema()->Equals(*schema_, /*check_metadata=*/true)) {
      *next = batch_;
      return arrow::Status::OK();
    }
    std::vector<std::shared_ptr<arrow::Array>> columns;
    columns.reserve(static_cast<size_t>(batch_->num_columns()));
    for (int i = 0; i < batch_->num_columns(); ++i) {
      const std::shared_ptr<arrow::Array>& column = batch_->column(i);
      const std::shared_ptr<arrow::DataType>& type = schema_->field(i)->type();
      if (column->type()->Equals(*type)) {
        columns.push_back(column);
        continue;
      }
      ARROW_ASSIGN_OR_RAISE(auto cast, arrow::compute::Cast(*column, type));
      columns.push_back(std::move(cast));
    }
    *next = arrow::RecordBatch::Make(schema_, batch_->num_rows(), std::move(columns));
    return arrow::Status::OK();
  }

 private:
  std::shared_ptr<arrow::RecordBatch> batch_;
  std::shared_ptr<arrow::Schema> schema_;
  bool done_ = false;
};

// Whether the batch can go out as the struct `requested`: the same columns by
// position and name, each reached by a cast that exists, none declared
// non-null that may hold nulls. Arrow's struct cast would instead match
// fields by name, fill the missing ones with nulls and drop the others, and
// on zero rows it skips its children's casts; so each column is tried alone,
// on one null row (a nested cast of zero rows checks nothing either).
bool can_cast_to(const arrow::Schema& schema, const arrow::DataType& requested) {
  if (requested.id() != arrow::Type::STRUCT || requested.num_fields() != schema.num_fields()) {
    return false;
  }
  if (!tavrin::tables::compute_ready().ok()) return false;
  for (int i = 0; i < schema.num_fields(); ++i) {
    const arrow::Field& from = *schema.field(i);
    const arrow::Field& to = *requested.field(i);
    if (from.name() != to.name() || (from.nullable() && !to.nullable())) return false;
    if (from.type()->Equals(*to.type())) continue;
    auto probe = arrow::MakeArrayOfNull(from.type(), 1);
    if (!probe.ok() || !arrow::compute::Cast(**probe, to.type()).ok()) return false;
  }
  return true;
}

// The schema the stream goes out with: the requested one (with the batch's
// metadata) when the batch can be cast to it, else the batch's own. Null with
// an exception set when the request cannot be read.
std::shared_ptr<arrow::Schema> stream_schema(const arrow::RecordBatch& batch,
                                             PyObject* requested_schema) {
  if (requested_schema == nullptr || requested_schema == Py_None) return batch.schema();
  auto* requested =
      static_cast<ArrowSchema*>(PyCapsule_GetPointer(requested_schema, "arrow_schema"));
  if (requested == nullptr) return nullptr;
  // Importing moves the schema out; the capsule's destructor then finds it
  // released, as producers of this interface do.
  auto field = arrow::ImportField(requested);
  if (!field.ok()) {
    set_arrow_error(field.status());
    return nullptr;
  }
  const auto& type = (*field)->type();
  if (!can_cast_to(*batch.schema(), *type)) return batch.schema();
  return arrow::schema(type->fields(), batch.schema()->metadata());
}

// A capsule owning `exported` (an ArrowSchema or ArrowArrayStream), whose
// destructor releases it unless a consumer has taken it over.
template <typename Exported>
PyObject* capsule_of(Exported* exported, const char* name, PyCapsule_Destructor destructor) {
  PyObject* capsule = PyCapsule_New(exported, name, destructor);
  if (capsule == nullptr) {
    exported->release(exported);
    delete exported;
  }
  return capsule;
}

}  // namespace

PyObject* export_schema(const ArrowBatch* batch) {
  auto* schema = new ArrowSchema{};
  if (arrow::Status status = arrow::ExportSchema(*batch->batch->schema(), schema); !status.ok()) {
    delete schema;
    set_arrow_error(status);
    return nullptr;
  }
  return capsule_of(schema, "arrow_schema", release_schema_capsule);
}

PyObject* export_stream(const ArrowBatch* batch, PyObject* requested_schema) {
  std::shared_ptr<arrow::Schema> schema = stream_schema(*batch->batch, requested_schema);
  if (schema == nullptr) return nullptr;
  auto* stream = new ArrowArrayStream{};
  arrow::Status status = arrow::ExportRecordBatchReader(
      std::make_shared<OneBatchReader>(batch->batch, schema), stream);
  if (!status.ok()) {
    delete stream;
    set_arrow_error(status);
    return nullptr;
  }
  return capsule_of(stream, "arrow_array_stream", release_stream_capsule);
}

}  // namespace velmora
