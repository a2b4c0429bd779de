#include "py/diff_json.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/cancellation.h"
#include "core/diff/diff.h"
#include "core/error.h"
#include "core/json/json_reader.h"
#include "core/report/report_writer.h"
#include "core/side_by_side.h"
#include "py/args.h"
#include "py/errors.h"
#include "py/guard.h"
#include "py/module_state.h"

namespace velmora {
namespace {

constexpr Parameter kParameters[] = {
    {"a", true, false},
    {"b", true, false},
    {"ignore_order", false, false},
    {"max_depth", false, false},
};

// Documents of at least this many bytes are read and compared on the worker,
// with the interpreter lock released; when both are, they are also read side
// by side. Below that a thread costs more than it saves.
constexpr size_t kLargeDocument = 64 * 1024;

using ParseResult = tavrin::Result<tavrin::JsonDocument, tavrin::JsonError>;

bool parse_failed(const ParseResult& parsed, const char* name) {
  if (parsed) return false;
  const std::string message = std::string("failed to parse argument \"") + name +
                              "\" as JSON: " + parsed.error().message();
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return true;
}

// One diff of two documents, in steps that run inline or on the worker; it
// touches no Python object, so the steps may run without the lock.
struct JsonDiffJob {
  std::string_view a;
  std::string_view b;
  tavrin::DiffOptions options;
  std::optional<ParseResult> t1;
  std::optional<ParseResult> t2;
  std::optional<tavrin::Result<tavrin::Report, tavrin::Error>> findings;
  std::string text;

  // Parses `a`, then `b` unless `a` failed. Large pairs are parsed at once.
  void parse() {
    if (std::min(a.size(), b.size()) >= kLargeDocument) {
      parse_side_by_side();
    } else {
      t1.emplace(tavrin::parse_json_document(a));
      if (t1->ok()) t2.emplace(tavrin::parse_json_document(b));
    }
  }
  // `b` is not wanted once `a` has failed, so its reader is stopped then; `b`
  // is left unset unless it was read in full first.
  void parse_side_by_side() {
    const tavrin::Cancellation* caller = tavrin::current_cancellation();
    tavrin::Cancellation stop_b(caller);
    auto parse_a = [&] {
      t1.emplace(tavrin::parse_json_document(a));
      if (!t1->ok()) stop_b.request();
    };
    auto parse_b = [&] {
      tavrin::CancellationScope scope(&stop_b);
      try {
        t2.emplace(tavrin::parse_json_document(b));
      } catch (const tavrin::Cancelled&) {
        if (caller != nullptr && caller->requested()) throw;  // the call itself is stopped
      }
    };
    tavrin::run_side_by_side(parse_b, parse_a);
  }
  bool parsed() const { return t1->ok() && t2.has_value() && t2->ok(); }
  bool deep_documents() const {
    return tavrin::deeper_than(t1->value().root(), kInlineDepth) ||
           tavrin::deeper_than(t2->value().root(), kInlineDepth);
  }
  void compare() {
    findings.emplace(
        tavrin::diff_with_options(t1->value().root(), t2->value().root(), options));
    // The report holds copies, so the documents can go before its text is
    // written (freeing an arena is cheap).
    t1.reset();
    t2.reset();
  }
  bool deep_report() const {
    return findings->ok() && tavrin::report_deeper_than(findings->value(), kInlineDepth);
  }
  void render() {
    if (findings->ok()) text = tavrin::report_json_text(findings->value());
  }
  void run_all() {
    parse();
    if (parsed()) {
      compare();
      render();
    }
  }
};

// Runs `step` on the worker; false with an exception set when that failed.
template <typename Step>
bool on_worker(Step step) {
  const WorkerOutcome run = run_on_worker(step);
  if (run.status == WorkerStatus::Finished) return true;
  set_worker_error(run);
  return false;
}

PyObject* diff_json(PyObject* module, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[4];
    if (!bind_arguments("diff_json", kParameters, args, kwargs, bound)) return nullptr;
    const auto a = str_argument(bound[0], "a");
    if (!a) return nullptr;
    const auto b = str_argument(bound[1], "b");
    if (!b) return nullptr;
    const auto settings = diff_settings(bound[2], bound[3]);
    if (!settings) return nullptr;

    // JSON nests shallowly enough for a split comparison's helper stack.
    JsonDiffJob job;
    job.a = *a;
    job.b = *b;
    job.options = {settings->ignore_order, settings->max_depth, true};
    // Large documents go to the worker whole, so that the interpreter lock is
    // released while they are read. When no thread can be started, they take
    // the way of small ones, which needs a thread only for deep documents.
    bool done = false;
    if (std::max(a->size(), b->size()) >= kLargeDocument) {
      // The text of a str argument stays put while the call holds it.
      auto all = [&] { job.run_all(); };
      const WorkerOutcome run = run_on_worker(all);
      done = run.status != WorkerStatus::SpawnFailed;
      if (done && run.status != WorkerStatus::Finished) {
        set_worker_error(run);
        return nullptr;
      }
    }
    if (!done) {
      job.parse();
      if (job.parsed() && job.deep_documents()) {
        auto rest = [&] {
          job.compare();
          job.render();
        };
        if (!on_worker(rest)) return nullptr;
      } else if (job.parsed()) {
        job.compare();
        if (job.deep_report()) {
          auto render = [&] { job.render(); };
          if (!on_worker(render)) return nullptr;
        } else {
          job.render();
        }
      }
    }
    if (!job.findings) {
      // One of the documents failed to parse (`b` only looked at when `a` parsed).
      if (parse_failed(*job.t1, "a") || parse_failed(*job.t2, "b")) return nullptr;
    }
    if (!job.findings->ok()) {
      map_diff_error(job.findings->error(), state_of_module(module).max_depth_error);
      return nullptr;
    }
    return PyUnicode_FromStringAndSize(job.text.data(), static_cast<Py_ssize_t>(job.text.size()));
  });
}

}  // namespace

PyMethodDef diff_json_method = {
    "diff_json",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(diff_json)),
    METH_VARARGS | METH_KEYWORDS,
    "diff_json(a, b, ignore_order=False, max_depth=None)\n"
    "--\n"
    "\n"
    "Diffs two JSON documents and returns the report as a JSON string.\n"
    "\n"
    "`a` and `b` are JSON texts (str). The report has the same shape as\n"
    "`Velmora(...).to_json()`: an object keyed by category (\"values_changed\",\n"
    "\"type_changes\", \"dictionary_item_added\", ...) and, within each, by path.\n"
    "Equal documents give \"{}\". With `ignore_order`, arrays compare as\n"
    "collections of contents, without regard to order or repetitions.\n"
    "\n"
    "Raises ValueError when `a` or `b` fails to parse, or when `max_depth`\n"
    "exceeds MAX_DEPTH_CEILING; raises MaxDepthError when diffing would recurse\n"
    "past `max_depth` (default 512).",
};

}  // namespace velmora
