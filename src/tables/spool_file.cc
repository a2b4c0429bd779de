#include "tables/spool_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "arrow/extension_type.h"
#include "arrow/io/buffered.h"
#include "arrow/io/file.h"
#include "arrow/ipc/reader.h"
#include "arrow/ipc/writer.h"
#include "arrow/memory_pool.h"
#include "arrow/record_batch.h"
#include "arrow/status.h"
#include "core/cancellation.h"
#include "core/invariant.h"
#include "tables/schema.h"

namespace tavrin::tables {
namespace {

constexpr int64_t kBufferSize = 8192;
constexpr int32_t kIpcAlignment = 64;
// Arrow's IPC writer and reader spend one level of their recursion budget on a column and one on
// each level below it, and refuse a level once the budget is spent: a column nesting as deep as
// the table engine allows needs one more than that depth. Arrow's default is 64.
constexpr int kIpcRecursionDepth = static_cast<int>(kMaxTypeNesting) + 1;
// With 64 random bits a clash is all but impossible; the bound only stops a file system that
// reports EEXIST for every name from spinning forever.
constexpr int kMaxNameAttempts = 100;

std::string os_error_text(int err) {
  char buffer[256];
  // The GNU strerror_r, which may return a static string instead of filling the buffer.
  return strerror_r(err, buffer, sizeof buffer);
}

Err<SpoolError> os_failure(SpoolPhase phase, int err) {
  return make_err(SpoolError{phase, os_error_text(err)});
}

// Errors by which a kernel or file system says it cannot do O_TMPFILE, rather than that the
// directory is unusable. Kernels before 3.11 see only O_DIRECTORY in the flags (EISDIR); some
// report ENOENT, which a missing directory gives too, so the fallback then reports the same.
bool tmpfile_unsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOENT;
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Result<UniqueFd, SpoolError> dup_cloexec(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_failure(SpoolPhase::kDup, errno);
  return UniqueFd(copy);
}

// Returns 0 or an errno value.
int fill_random(unsigned char* out, size_t size) {
  while (size > 0) {
    ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
  return 0;
}

// How far below a column its type reaches, one level per child field or dictionary, as deep as
// Arrow's IPC metadata nests it; an extension type counts as its storage type. Counts no further
// than one past kMaxSpoolNesting.
uint64_t type_nesting(const arrow::DataType& type) {
  uint64_t deepest = 0;
  std::vector<std::pair<const arrow::DataType*, uint64_t>> stack{{&type, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (depth > kMaxSpoolNesting) break;
    for (const auto& child : node->fields()) stack.emplace_back(child->type().get(), depth + 1);
    if (node->id() == arrow::Type::DICTIONARY) {
      const auto& dictionary = static_cast<const arrow::DictionaryType&>(*node);
      stack.emplace_back(dictionary.value_type().get(), depth + 1);
    } else if (node->id() == arrow::Type::EXTENSION) {
      const auto& extension = static_cast<const arrow::ExtensionType&>(*node);
      stack.emplace_back(extension.storage_type().get(), depth);
    }
  }
  return deepest;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset() {
  // Not retried on EINTR: Linux frees the descriptor even then, and a retry could close a
  // descriptor another thread has just been given.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::string spool_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

Result<UniqueFd, SpoolError> create_spool_file(const std::string& dir) {
  int fd = open_retrying(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return UniqueFd(fd);
  int err = errno;
  if (!tmpfile_unsupported(err)) return os_failure(SpoolPhase::kCreate, err);
  return create_unlinked_file(dir);
}

Result<UniqueFd, SpoolError> create_unlinked_file(const std::string& dir) {
  static constexpr char kHex[] = "0123456789abcdef";
  int err = EEXIST;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    unsigned char bytes[8];
    if (int random_err = fill_random(bytes, sizeof bytes); random_err != 0) {
      return os_failure(SpoolPhase::kCreate, random_err);
    }
    std::string path = dir + "/velmora-spool-";
    for (unsigned char byte : bytes) {
      path += kHex[byte >> 4];
      path += kHex[byte & 0xf];
    }
    UniqueFd fd(open_retrying(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      err = errno;
      if (err == EEXIST) continue;
      break;
    }
    int unlinked;
    do {
      unlinked = ::unlink(path.c_str());
    } while (unlinked < 0 && errno == EINTR);
    if (unlinked == 0) return fd;
    // O_EXCL made the name ours, so nobody else can have removed it in between; a file that
    // cannot be unlinked is an error rather than a leftover.
    err = errno;
    break;
  }
  return os_failure(SpoolPhase::kCreate, err);
}

Result<std::shared_ptr<arrow::ipc::RecordBatchStreamReader>, SpoolReadError>
SpooledInput::open_stream() {
  auto failure = [](std::string message) { return make_err(SpoolReadError{std::move(message)}); };
  int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return failure(os_error_text(errno));
  UniqueFd dup(copy);
  if (::lseek(dup.get(), 0, SEEK_SET) < 0) return failure(os_error_text(errno));

  // ReadableFile adopts the descriptor only once Open succeeds.
  auto file = arrow::io::ReadableFile::Open(dup.get());
  if (!file.ok()) return failure(file.status().ToString());
  dup.release();
  auto buffered = arrow::io::BufferedInputStream::Create(kBufferSize, arrow::default_memory_pool(),
                                                         *std::move(file));
  if (!buffered.ok()) return failure(buffered.status().ToString());
  auto options = arrow::ipc::IpcReadOptions::Defaults();
  options.max_recursion_depth = kIpcRecursionDepth;
  auto reader = arrow::ipc::RecordBatchStreamReader::Open(*std::move(buffered), options);
  if (!reader.ok()) return failure(reader.status().ToString());
  return *std::move(reader);
}

Result<std::shared_ptr<arrow::RecordBatchReader>, TableDiffError> SpooledInput::open() {
  auto stream = open_stream();
  if (!stream) return make_err(TableDiffError(Read{std::move(stream).error().message}));
  return std::shared_ptr<arrow::RecordBatchReader>(std::move(stream).value());
}

Result<SpoolWriter, SpoolError> SpoolWriter::start(std::shared_ptr<arrow::Schema> schema) {
  for (const auto& field : schema->fields()) {
    if (type_nesting(*field->type()) > kMaxSpoolNesting) {
      return make_err(SpoolError{SpoolPhase::kTooDeep, field->name()});
    }
  }
  SpoolWriter spool;
  spool.schema_ = std::move(schema);
  TAVRIN_ASSIGN_OR_RETURN(spool.read_fd_, create_spool_file(spool_directory()));
  TAVRIN_ASSIGN_OR_RETURN(UniqueFd write_fd, dup_cloexec(spool.read_fd_.get()));

  // FileOutputStream adopts the descriptor only once Open succeeds.
  auto file = arrow::io::FileOutputStream::Open(write_fd.get());
  if (!file.ok()) return spool.fail(SpoolPhase::kStartStream, file.status().ToString());
  write_fd.release();
  auto buffered = arrow::io::BufferedOutputStream::Create(kBufferSize, arrow::default_memory_pool(),
                                                          *std::move(file));
  if (!buffered.ok()) return spool.fail(SpoolPhase::kStartStream, buffered.status().ToString());
  spool.sink_ = *std::move(buffered);

  auto options = arrow::ipc::IpcWriteOptions::Defaults();
  options.alignment = kIpcAlignment;
  options.max_recursion_depth = kIpcRecursionDepth;
  auto writer = arrow::ipc::MakeStreamWriter(spool.sink_, spool.schema_, options);
  if (!writer.ok()) return spool.fail(SpoolPhase::kStartStream, writer.status().ToString());
  spool.writer_ = *std::move(writer);
  return spool;
}

SpoolWriter::SpoolWriter(SpoolWriter&&) noexcept = default;

SpoolWriter& SpoolWriter::operator=(SpoolWriter&& other) noexcept {
  if (this != &other) {
    discard();
    schema_ = std::move(other.schema_);
    read_fd_ = std::move(other.read_fd_);
    sink_ = std::move(other.sink_);
    writer_ = std::move(other.writer_);
  }
  return *this;
}

SpoolWriter::~SpoolWriter() { discard(); }

void SpoolWriter::discard() {
  writer_.reset();
  // Abort rather than Close: flushing data into a file about to vanish would be wasted work, and
  // nobody is left to hear about a failure to release it.
  if (sink_ != nullptr && !sink_->closed()) static_cast<void>(sink_->Abort());
  sink_.reset();
  read_fd_.reset();
}

Err<SpoolError> SpoolWriter::fail(SpoolPhase phase, std::string message) {
  discard();
  return make_err(SpoolError{phase, std::move(message)});
}

Status<SpoolError> SpoolWriter::write(const arrow::RecordBatch& batch) {
  if (writer_ == nullptr) invariant_failed("SpoolWriter::write after a failure or finish");
  arrow::Status status = writer_->WriteRecordBatch(batch);
  if (!status.ok()) return fail(SpoolPhase::kWriteBatch, status.ToString());
  return Status<SpoolError>::success();
}

Result<SpooledInput, SpoolError> SpoolWriter::finish() && {
  if (writer_ == nullptr) invariant_failed("SpoolWriter::finish after a failure or finish");
  arrow::Status status = writer_->Close();
  // Closing the buffered stream flushes it and closes the write descriptor beneath it.
  if (status.ok()) status = sink_->Close();
  if (!status.ok()) return fail(SpoolPhase::kFinish, status.ToString());
  writer_.reset();
  sink_.reset();
  return SpooledInput(std::move(schema_), std::move(read_fd_));
}

Result<SpooledInput, SpoolError> spool_batches(arrow::RecordBatchReader& input) {
  TAVRIN_ASSIGN_OR_RETURN(SpoolWriter spool, SpoolWriter::start(input.schema()));
  const Cancellation* cancellation = current_cancellation();
  while (true) {
    throw_if_cancelled(cancellation);
    std::shared_ptr<arrow::RecordBatch> batch;
    arrow::Status status = input.ReadNext(&batch);
    if (!status.ok()) return make_err(SpoolError{SpoolPhase::kReadInput, status.ToString()});
    if (batch == nullptr) break;
    TAVRIN_RETURN_IF_ERROR(spool.write(*batch));
  }
  return std::move(spool).finish();
}

}  // namespace tavrin::tables
