// Spool files: a table input written once to an anonymous temporary file as an
// Arrow IPC stream, so that it can be read from the start as many times as the
// diff needs while only one record batch at a time is held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "arrow/io/type_fwd.h"
#include "arrow/ipc/type_fwd.h"
#include "arrow/type_fwd.h"
#include "core/result.h"
#include "tables/table_input.h"

namespace tavrin::tables {

// How deep a column type may nest for its spool file to be read back: Arrow's IPC reader verifies
// each message with a flatbuffers verifier allowing 128 levels of tables, and a schema message
// spends three on the message, the schema and the column's own field, and one on the leaf's type.
// Counted as the table engine counts nesting, one level per child field or dictionary.
inline constexpr uint64_t kMaxSpoolNesting = 124;

// Owns a file descriptor and closes it when destroyed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership, for handing the descriptor to an Arrow stream that closes it itself.
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// The step of spooling that failed, so that the caller can word its message.
//
// Arrow's stream writer serializes the schema only with the first batch or at the end of the
// stream, and the buffer holds the bytes back further, so a failure to write the schema surfaces
// as kWriteBatch or kFinish; kStartStream covers setting the streams and the writer up.
enum class SpoolPhase {
  kCreate,       // creating the temporary file failed; the message is the OS error text
  kDup,          // duplicating the descriptor for writing failed; the OS error text
  kStartStream,  // opening the output stream or starting the writer failed; the Arrow status text
  kWriteBatch,   // writing a record batch failed; the Arrow status text
  kFinish,       // writing the end-of-stream marker, flushing or closing failed; the Arrow status
  kReadInput,    // the input failed to produce a batch; its Arrow status text as it came
  kTooDeep,      // a column's type nests deeper than kMaxSpoolNesting; the message is its name
};

struct SpoolError {
  SpoolPhase phase = SpoolPhase::kCreate;
  std::string message;
};

// Reopening a finished spool file failed. The message is the OS or Arrow error text; the table
// engine reports it as a read error.
struct SpoolReadError {
  std::string message;
};

// The directory spool files are made in: $TMPDIR when set and not empty (a relative path is taken
// from the current directory), else /tmp.
std::string spool_directory();

// Creates an anonymous read-write file (mode 0600, close-on-exec) in `dir`, using O_TMPFILE and
// falling back to create_unlinked_file where the file system refuses it.
Result<UniqueFd, SpoolError> create_spool_file(const std::string& dir);

// Creates a file with a random name in `dir` exclusively and unlinks it at once, so that no
// named file outlives the call on any path.
Result<UniqueFd, SpoolError> create_unlinked_file(const std::string& dir);

// A table input spooled to an anonymous file: its schema, metadata included, and the descriptor
// of the file, which disappears with the last descriptor open on it.
class SpooledInput final : public TableInput {
 public:
  SpooledInput(SpooledInput&&) = default;
  SpooledInput& operator=(SpooledInput&&) = default;

  const std::shared_ptr<arrow::Schema>& schema() const override { return schema_; }
  int fd() const { return fd_.get(); }

  // A reader over every record batch from the first. The reader owns a duplicate of the
  // descriptor and closes it when destroyed. Duplicates share one file offset, so each reader
  // must be done with before the next open of the same input.
  Result<std::shared_ptr<arrow::ipc::RecordBatchStreamReader>, SpoolReadError> open_stream();

  // open_stream() for the table engine, a failure to reopen being a read error.
  Result<std::shared_ptr<arrow::RecordBatchReader>, TableDiffError> open() override;

 private:
  friend class SpoolWriter;
  SpooledInput(std::shared_ptr<arrow::Schema> schema, UniqueFd fd)
      : schema_(std::move(schema)), fd_(std::move(fd)) {}

  std::shared_ptr<arrow::Schema> schema_;
  UniqueFd fd_;
};

// Writes record batches one at a time into a new spool file. After any error the writer has
// released its descriptors and the file is gone; the writer must not be used again.
class SpoolWriter {
 public:
  // Creates the spool file in spool_directory() and starts the stream, unless a column of the
  // schema is too deep to be read back.
  static Result<SpoolWriter, SpoolError> start(std::shared_ptr<arrow::Schema> schema);

  SpoolWriter(SpoolWriter&&) noexcept;
  SpoolWriter& operator=(SpoolWriter&&) noexcept;
  // Without finish(), discards what was written.
  ~SpoolWriter();

  // The batch must have the schema given to start(); dictionary batches go out as needed.
  Status<SpoolError> write(const arrow::RecordBatch& batch);

  // Writes the end-of-stream marker, flushes and closes the write descriptor.
  Result<SpooledInput, SpoolError> finish() &&;

 private:
  SpoolWriter() = default;
  void discard();
  Err<SpoolError> fail(SpoolPhase phase, std::string message);

  std::shared_ptr<arrow::Schema> schema_;
  UniqueFd read_fd_;
  std::shared_ptr<arrow::io::OutputStream> sink_;
  std::shared_ptr<arrow::ipc::RecordBatchWriter> writer_;
};

// Spools every batch `input` yields, in order.
Result<SpooledInput, SpoolError> spool_batches(arrow::RecordBatchReader& input);

}  // namespace tavrin::tables
