#include "py/diff_json.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/diff/diff.h"
#include "core/error.h"
#include "core/json_reader.h"
#include "core/report_writer.h"
#include "core/side_by_side.h"
#include "py/args.h"
#include "py/errors.h"

namespace velmora {
namespace {

constexpr Parameter kParameters[] = {
    {"a", true, false},
    {"b", true, false},
    {"ignore_order", false, false},
    {"max_depth", false, false},
};

void set_ceiling_error(uint64_t max_depth) {
  const std::string ceiling = std::to_string(tavrin::MAX_DEPTH_CEILING);
  const std::string message =
      "max_depth " + std::to_string(max_depth) + " exceeds velmora's ceiling of " + ceiling +
      "; diffing values nested that deep cannot be done without risking a native stack overflow "
      "that would crash the interpreter, so it is refused up front. Reduce max_depth to at most " +
      ceiling + ".";
  PyErr_SetString(PyExc_ValueError, message.c_str());
}

// Documents of at least this many bytes each are parsed side by side; below
// that a thread costs more than it saves.
constexpr size_t kSideBySideFrom = 64 * 1024;

using ParseResult = tavrin::Result<tavrin::JsonDocument, tavrin::JsonError>;

bool parse_failed(const ParseResult& parsed, const char* name) {
  if (parsed) return false;
  const std::string message = std::string("failed to parse argument \"") + name +
                              "\" as JSON: " + parsed.error().message();
  PyErr_SetString(PyExc_ValueError, message.c_str());
  return true;
}

PyObject* diff_json(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* bound[4];
    if (!bind_arguments("diff_json", kParameters, args, kwargs, bound)) return nullptr;
    const auto a = str_argument(bound[0], "a");
    if (!a) return nullptr;
    const auto b = str_argument(bound[1], "b");
    if (!b) return nullptr;
    bool ignore_order = false;
    if (bound[2] != nullptr) {
      const auto flag = bool_argument(bound[2], "ignore_order");
      if (!flag) return nullptr;
      ignore_order = *flag;
    }
    uint64_t max_depth = tavrin::DEFAULT_MAX_DEPTH;
    if (bound[3] != nullptr && bound[3] != Py_None) {
      const auto depth = u64_argument(bound[3], "max_depth");
      if (!depth) return nullptr;
      max_depth = *depth;
    }
    if (max_depth > tavrin::MAX_DEPTH_CEILING) {
      set_ceiling_error(max_depth);
      return nullptr;
    }

    // The documents are parsed at once when both are large; `b`'s result is
    // only looked at once `a` has parsed, as if they were read in turn.
    const bool side_by_side = std::min(a->size(), b->size()) >= kSideBySideFrom;
    std::optional<ParseResult> t1;
    std::optional<ParseResult> t2;
    auto parse_a = [&] { t1.emplace(tavrin::parse_json_document(*a)); };
    auto parse_b = [&] { t2.emplace(tavrin::parse_json_document(*b)); };
    if (side_by_side) {
      tavrin::run_side_by_side(parse_b, parse_a);
      if (parse_failed(*t1, "a") || parse_failed(*t2, "b")) return nullptr;
    } else {
      parse_a();
      if (parse_failed(*t1, "a")) return nullptr;
      parse_b();
      if (parse_failed(*t2, "b")) return nullptr;
    }

    // JSON nests shallowly enough for a helper thread's stack.
    const tavrin::DiffOptions options{ignore_order, max_depth, /*split_large_containers=*/true};
    auto findings = tavrin::diff_with_options(t1->value().root(), t2->value().root(), options);
    if (!findings) {
      map_diff_error(findings.error());
      return nullptr;
    }
    const tavrin::Report report = std::move(findings).value();

    // The report holds copies, so the documents can go before its text is
    // written (freeing an arena is cheap).
    t1.reset();
    t2.reset();
    const std::string text = tavrin::report_json_text(report);
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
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
    "Equal documents give \"{}\".\n"
    "\n"
    "Raises ValueError when `a` or `b` fails to parse, or when `max_depth`\n"
    "exceeds MAX_DEPTH_CEILING; raises MaxDepthError when diffing would recurse\n"
    "past `max_depth` (default 512).",
};

}  // namespace velmora
