#include "core/match/sequence_matcher.h"

#include <algorithm>
#include <tuple>

#include "core/cancellation.h"
#include "core/match/scalar_key.h"

namespace tavrin {
namespace {

using Id = uint32_t;
// Marks an element of a that the search pairs with nothing.
constexpr Id kAbsent = UINT32_MAX;

// A common run: a[i..i+size) equals b[j..j+size).
struct Match {
  uint32_t i, j, size;
};

// A pending search range, half-open in both sequences.
struct Window {
  uint32_t alo, ahi, blo, bhi;
};

// A maximal diagonal run of matching pairs over the whole sequences: a[i + t]
// pairs with b[j + t] for every t below length, as the longest-match search
// pairs them (hidden popular elements pair with nothing).
struct Run {
  uint32_t i, j, length;
};

// The longest run of a window so far, the scan's tie rule applied: among
// equally long ones, the one ending first (smallest i, then j). The runs
// offered are already clipped to the window.
struct BestRun {
  BestRun() = default;
  explicit BestRun(const Window& w) : match{w.alo, w.blo, 0} {}

  void offer(const Run& run) {
    if (run.length < match.size) return;
    const uint32_t end_i = run.i + run.length;
    const uint32_t end_j = run.j + run.length;
    if (run.length > match.size || std::tie(end_i, end_j) < std::tie(match_end_i, match_end_j)) {
      match = Match{run.i, run.j, run.length};
      match_end_i = end_i;
      match_end_j = end_j;
    }
  }

  Match match{0, 0, 0};
  uint32_t match_end_i = 0;
  uint32_t match_end_j = 0;
};

// Position lists this long are entered by binary search rather than by
// stepping over the positions before the window.
constexpr ptrdiff_t kBinarySearchFrom = 8;

// Runs keeps every run, so it is taken only while the matching pairs (an upper
// bound on the runs) stay within a few times the sequences' own size.
size_t max_pairs_for_runs(size_t la, size_t lb) { return 8 * (la + lb) + 4096; }

class Matcher {
 public:
  Matcher(const SequenceIds& ids, bool autojunk) : a_(ids.a), b_(ids.b) {
    index_b(ids.count, autojunk);
    // One extra cell so that the run ending at j is stored at j + 1 and the
    // run ending just before blo can be read without a bounds test.
    cells_[0].resize(b_.size() + 1);
    cells_[1].resize(b_.size() + 1);
  }

  std::vector<Match> matching_blocks(MatchSearch search) {
    const size_t pairs = pairs_;
    if (search == MatchSearch::Auto) {
      search = pairs <= max_pairs_for_runs(a_.size(), b_.size()) ? MatchSearch::Runs
                                                                 : MatchSearch::Scan;
    }
    std::vector<Match> blocks =
        search == MatchSearch::Runs ? blocks_from_runs(pairs) : blocks_from_scans();
    std::sort(blocks.begin(), blocks.end(), [](const Match& x, const Match& y) {
      return std::tie(x.i, x.j) < std::tie(y.i, y.j);
    });
    return blocks;
  }

 private:
  // Per position j of b: the run ending at j - 1 for the element of a visited
  // last, stamped with the generation (one per element of a visited) that
  // wrote it. Two arrays alternate between the previous and the current
  // element of a, and a stale stamp reads as "no run", so nothing is ever
  // cleared between elements or windows. `value` is the run's length for
  // Scan and its index in the list of runs for Runs.
  struct Cell {
    uint32_t generation = 0;
    uint32_t value = 0;
  };

  static uint32_t size32(std::span<const Id> ids) { return static_cast<uint32_t>(ids.size()); }
  Window whole() const { return Window{0, size32(a_), 0, size32(b_)}; }

  // b2j as flat lists: the positions in b of id k are
  // positions_[starts_[k] .. starts_[k + 1]), ascending. Popular ids keep
  // their lists, but a's lookup ids hide them from the search, which is what
  // deleting them from b2j does.
  void index_b(Id count, bool autojunk) {
    // Counts, then their running sums: where each list ends. Filling the lists
    // from the back moves each end down to its list's start.
    starts_.assign(size_t{count} + 1, 0);
    for (Id id : b_) ++starts_[id];
    for (size_t k = 1; k <= count; ++k) starts_[k] += starts_[k - 1];
    positions_.resize(b_.size());
    for (uint32_t j = size32(b_); j-- > 0;) positions_[--starts_[b_[j]]] = j;

    // An id is looked up when b holds it at least once and, with autojunk on
    // and b long enough, at most ntest times.
    const uint32_t ntest = autojunk && b_.size() >= 200 ? size32(b_) / 100 + 1 : UINT32_MAX;
    lookup_.resize(a_.size());
    pairs_ = 0;
    for (size_t i = 0; i < a_.size(); ++i) {
      const Id id = a_[i];
      const uint32_t count_in_b = starts_[id + 1] - starts_[id];
      // All ones when the id is hidden (a count of 0 wraps past ntest). Popular
      // and unique elements mix at random, so a branch here would mispredict.
      const uint32_t hidden = -static_cast<uint32_t>(count_in_b - 1 >= ntest);
      lookup_[i] = id | hidden;
      pairs_ += count_in_b & ~hidden;
    }
  }

  // Calls visit(i, j, previous) for every pair in the window in difflib's
  // order (i ascending, then j ascending), where `previous` is the cell of
  // the pair (i - 1, j - 1) when that pair was visited, and stores the cell
  // visit returns for (i, j).
  template <typename Visit>
  void scan(const Window& w, Visit visit) {
    if (uint64_t{generation_} + (w.ahi - w.alo) + 2 > UINT32_MAX) {
      for (auto& cells : cells_) std::fill(cells.begin(), cells.end(), Cell{});
      generation_ = 0;
    }
    // Skip one generation so that no cell of the previous window is read.
    ++generation_;
    for (uint32_t i = w.alo; i < w.ahi; ++i) {
      // The scan is where a long search spends its time.
      throw_if_cancelled(cancellation_);
      const uint32_t generation = ++generation_;
      const Id id = lookup_[i];
      if (id == kAbsent) continue;
      const Cell* previous = cells_[(generation - 1) & 1].data();
      Cell* current = cells_[generation & 1].data();
      const uint32_t* p = positions_.data() + starts_[id];
      const uint32_t* end = positions_.data() + starts_[id + 1];
      if (end - p >= kBinarySearchFrom) {
        p = std::lower_bound(p, end, w.blo);
      } else {
        while (p < end && *p < w.blo) ++p;
      }
      for (; p < end && *p < w.bhi; ++p) {
        const uint32_t j = *p;
        const Cell before = previous[j];
        const Cell* continued = before.generation == generation - 1 ? &before : nullptr;
        current[j + 1] = Cell{generation, visit(i, j, continued)};
      }
    }
  }

  // difflib's search, window by window.
  std::vector<Match> blocks_from_scans() {
    std::vector<Match> blocks;
    std::vector<Window> stack{whole()};
    while (!stack.empty()) {
      const Window w = stack.back();
      stack.pop_back();
      // The first longest run in scan order: ending at the smallest i, then
      // the smallest j.
      Match best{w.alo, w.blo, 0};
      scan(w, [&](uint32_t i, uint32_t j, const Cell* continued) {
        const uint32_t k = (continued ? continued->value : 0) + 1;
        if (k > best.size) best = Match{i - k + 1, j - k + 1, k};
        return k;
      });
      const Match m = extend(best, w);
      if (m.size == 0) continue;
      blocks.push_back(m);
      if (w.alo < m.i && w.blo < m.j) stack.push_back({w.alo, m.i, w.blo, m.j});
      if (m.i + m.size < w.ahi && m.j + m.size < w.bhi) {
        stack.push_back({m.i + m.size, w.ahi, m.j + m.size, w.bhi});
      }
    }
    return blocks;
  }

  // The same search over the runs. Inside a window, the run length the scan
  // computes at a pair is the pair's run clipped to the window, so the scan's
  // answer is the longest clipped run, the one ending first in scan order
  // among equals. A run crossing a window lies in at most one of the two
  // windows left after its match (one crossing both would be longer than the
  // match), so each window's runs are sorted out between them, and clipped to
  // the window they go to: clipping to a window and then to a window inside it
  // is clipping to the inner one, and a run clipped to its window meets the
  // left window exactly when it starts before the match and the right one
  // exactly when it ends after it.
  std::vector<Match> blocks_from_runs(size_t pairs) {
    // Two lists of runs: the runs of a window lie at [begin, end) of one, and
    // those of its two windows, copied out of them, at the front and the back
    // of the same range of the other.
    std::vector<Run> runs[2];
    runs[0] = all_runs(pairs);
    if (forms_chain(runs[0])) return blocks_from_chain(runs[0]);
    runs[1].resize(runs[0].size());

    // A window waiting on the stack, with its runs (clipped to it) and its
    // longest run, found while its runs were sorted out of its parent's.
    struct Pending {
      Window window;
      size_t begin, end;  // its runs: runs[list][begin, end)
      BestRun best;
      int list;
    };
    std::vector<Match> blocks;
    std::vector<Pending> stack{{whole(), 0, runs[0].size(), BestRun(whole()), 0}};
    for (const Run& run : runs[0]) stack.back().best.offer(run);
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      const Window& w = pending.window;
      const Match m = extend(pending.best.match, w);
      if (m.size == 0) continue;
      blocks.push_back(m);

      // Runs crossing the left window go to the front, those crossing the
      // right one to the back, the rest (inside the match or outside both)
      // nowhere.
      const uint32_t end_i = m.i + m.size;
      const uint32_t end_j = m.j + m.size;
      const int list = pending.list ^ 1;
      Pending left{{w.alo, m.i, w.blo, m.j}, pending.begin, pending.begin, {}, list};
      Pending right{{end_i, w.ahi, end_j, w.bhi}, pending.end, pending.end, {}, list};
      left.best = BestRun(left.window);
      right.best = BestRun(right.window);
      const Run* from = runs[pending.list].data();
      Run* to = runs[list].data();
      for (size_t r = pending.begin; r < pending.end; ++r) {
        Run run = from[r];
        if (run.i < m.i && run.j < m.j) {
          run.length = std::min({run.length, m.i - run.i, m.j - run.j});
          left.best.offer(run);
          to[left.end++] = run;
        } else if (run.i + run.length > end_i && run.j + run.length > end_j) {
          // The offset along the run where it reaches past the match on both sides.
          const uint32_t skip = std::max(run.i < end_i ? end_i - run.i : 0,
                                         run.j < end_j ? end_j - run.j : 0);
          run.i += skip;
          run.j += skip;
          run.length -= skip;
          right.best.offer(run);
          to[--right.begin] = run;
        }
      }
      if (w.alo < m.i && w.blo < m.j) stack.push_back(left);
      if (end_i < w.ahi && end_j < w.bhi) stack.push_back(right);
    }
    return blocks;
  }

  // The runs of the whole sequences, in the order of their first pairs. The
  // pass is scan's, without its branches: elements of a that the search
  // skips are dropped first, and each pair either starts a run or extends
  // one through a conditional move. Unique and popular elements alternate at
  // random in text, which would defeat a branch predictor at every step.
  std::vector<Run> all_runs(size_t pairs) {
    std::vector<uint32_t> looked_up(a_.size());
    size_t count = 0;
    for (uint32_t i = 0; i < size32(a_); ++i) {
      looked_up[count] = i;
      count += lookup_[i] != kAbsent;
    }
    // Each pair writes the next free run before it knows whether it starts
    // one, so there is room for one more than the pairs.
    std::vector<Run> runs(pairs + 1);
    uint32_t used = 0;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t i = looked_up[k];
      // Generations i + 2 and i + 1 never meet the cells' initial zero.
      const uint32_t generation = i + 2;
      const Cell* previous = cells_[(i + 1) & 1].data();
      Cell* current = cells_[i & 1].data();
      const Id id = lookup_[i];
      for (const uint32_t* p = positions_.data() + starts_[id];
           p < positions_.data() + starts_[id + 1]; ++p) {
        const uint32_t j = *p;
        const Cell before = previous[j];
        const bool continues = before.generation == generation - 1;
        const uint32_t run = continues ? before.value : used;
        runs[used] = Run{i, j, 0};
        ++runs[run].length;
        used += !continues;
        current[j + 1] = Cell{generation, run};
      }
    }
    runs.resize(used);
    // A later scan starts past the generations written here.
    generation_ = size32(a_) + 2;
    return runs;
  }

  // Whether each run ends, in both sequences, before the next one starts. Then
  // every element is in at most one run, so the runs are the pairs one to one,
  // as in a diff of unique lines.
  static bool forms_chain(const std::vector<Run>& runs) {
    for (size_t r = 1; r < runs.size(); ++r) {
      const Run& before = runs[r - 1];
      if (before.i + before.length > runs[r].i || before.j + before.length > runs[r].j) {
        return false;
      }
    }
    return true;
  }

  // The search over a chain of runs. No window clips a run there: a match
  // extended over hidden elements onto another run's diagonal takes in that
  // whole run (its pairs are the only ones of their elements), and any other
  // run lies wholly before or after the match in both sequences. So the runs
  // of a window are a range of the chain with its longest, earliest run on
  // top, and a Cartesian tree of the chain (each run above the shorter runs
  // between it and the next longer one, the earlier of equal runs above)
  // answers each window in a few steps instead of a pass over its runs.
  std::vector<Match> blocks_from_chain(const std::vector<Run>& runs) {
    constexpr uint32_t kNone = UINT32_MAX;
    const auto count = static_cast<uint32_t>(runs.size());
    std::vector<uint32_t> below_left(count, kNone);
    std::vector<uint32_t> below_right(count, kNone);
    std::vector<uint32_t> spine;
    for (uint32_t r = 0; r < count; ++r) {
      uint32_t popped = kNone;
      while (!spine.empty() && runs[spine.back()].length < runs[r].length) {
        popped = spine.back();
        spine.pop_back();
      }
      below_left[r] = popped;
      if (!spine.empty()) below_right[spine.back()] = r;
      spine.push_back(r);
    }

    // A window waiting on the stack: its runs are [begin, end) of the chain,
    // all in the subtree of `above`.
    struct Pending {
      Window window;
      uint32_t begin, end, above;
    };
    std::vector<Match> blocks;
    std::vector<Pending> stack{{whole(), 0, count, spine.empty() ? kNone : spine.front()}};
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      const Window& w = pending.window;
      if (pending.begin == pending.end) {
        // No run, but hidden elements may still match at the window's start.
        const Match m = extend(Match{w.alo, w.blo, 0}, w);
        if (m.size > 0) blocks.push_back(m);
        continue;
      }
      uint32_t top = pending.above;
      while (top < pending.begin || top >= pending.end) {
        top = top < pending.begin ? below_right[top] : below_left[top];
      }
      const Run& run = runs[top];
      const Match m = extend(Match{run.i, run.j, run.length}, w);
      blocks.push_back(m);

      // The runs the extension took in sit right next to the top one.
      uint32_t left_end = top;
      while (left_end > pending.begin && runs[left_end - 1].i >= m.i) --left_end;
      uint32_t right_begin = top + 1;
      while (right_begin < pending.end && runs[right_begin].i < m.i + m.size) ++right_begin;
      if (w.alo < m.i && w.blo < m.j) {
        stack.push_back({{w.alo, m.i, w.blo, m.j}, pending.begin, left_end, below_left[top]});
      }
      if (m.i + m.size < w.ahi && m.j + m.size < w.bhi) {
        stack.push_back({{m.i + m.size, w.ahi, m.j + m.size, w.bhi}, right_begin, pending.end,
                         below_right[top]});
      }
    }
    return blocks;
  }

  // Grows a match over equal neighbours inside the window. Only elements
  // hidden from the search as popular can be such neighbours, so without
  // autojunk this never changes the match.
  Match extend(Match m, const Window& w) const {
    while (m.i > w.alo && m.j > w.blo && a_[m.i - 1] == b_[m.j - 1]) {
      --m.i;
      --m.j;
      ++m.size;
    }
    while (m.i + m.size < w.ahi && m.j + m.size < w.bhi && a_[m.i + m.size] == b_[m.j + m.size]) {
      ++m.size;
    }
    return m;
  }

  std::span<const Id> a_;
  std::span<const Id> b_;
  std::vector<Id> lookup_;  // a's ids, kAbsent where b has no unhidden equal element
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> positions_;
  size_t pairs_ = 0;  // the pairs (i, j) the search visits in the whole sequences
  std::vector<Cell> cells_[2];
  uint32_t generation_ = 0;
  const Cancellation* cancellation_ = current_cancellation();
};

}  // namespace

std::vector<Opcode> opcodes_of_ids(const SequenceIds& ids, bool autojunk, MatchSearch search) {
  const std::vector<Match> blocks = Matcher(ids, autojunk).matching_blocks(search);

  // Merge blocks that continue one another, then end with the sentinel.
  std::vector<Match> merged;
  merged.reserve(blocks.size() + 1);
  Match current{0, 0, 0};
  for (const Match& m : blocks) {
    if (current.i + current.size == m.i && current.j + current.size == m.j) {
      current.size += m.size;
    } else {
      if (current.size > 0) merged.push_back(current);
      current = m;
    }
  }
  if (current.size > 0) merged.push_back(current);
  merged.push_back(
      Match{static_cast<uint32_t>(ids.a.size()), static_cast<uint32_t>(ids.b.size()), 0});

  std::vector<Opcode> opcodes;
  size_t i = 0;
  size_t j = 0;
  for (const Match& m : merged) {
    if (i < m.i && j < m.j) {
      opcodes.push_back({OpTag::Replace, i, m.i, j, m.j});
    } else if (i < m.i) {
      opcodes.push_back({OpTag::Delete, i, m.i, j, m.j});
    } else if (j < m.j) {
      opcodes.push_back({OpTag::Insert, i, m.i, j, m.j});
    }
    i = size_t{m.i} + m.size;
    j = size_t{m.j} + m.size;
    if (m.size > 0) opcodes.push_back({OpTag::Equal, m.i, i, m.j, j});
  }
  return opcodes;
}

std::vector<Opcode> opcodes_with(std::span<const Value> a, std::span<const Value> b,
                                 bool autojunk) {
  const SequenceIds ids = assign_ids(
      a, b, [](const Value& v) { return scalar_key_view(v); },
      [](const ScalarKeyView& key) { return key.hash(); });
  return opcodes_of_ids(ids, autojunk);
}

}  // namespace tavrin
