#include "core/sequence_matcher.h"

#include <algorithm>
#include <tuple>

#include "core/scalar_key.h"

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

// The offsets along a run of its part inside a window, [from, to); empty when
// from >= to.
struct Clip {
  int64_t from, to;
};

Clip clip(const Run& run, const Window& w) {
  const int64_t i = run.i;
  const int64_t j = run.j;
  return Clip{std::max({int64_t{0}, w.alo - i, w.blo - j}),
              std::min({int64_t{run.length}, w.ahi - i, w.bhi - j})};
}

// The longest clipped run of a window so far, the scan's tie rule applied:
// among equally long ones, the one ending first (smallest i, then j).
struct BestRun {
  BestRun() = default;
  explicit BestRun(const Window& w) : match{w.alo, w.blo, 0} {}

  void offer(const Run& run, const Clip& c) {
    if (c.from >= c.to) return;
    const auto size = static_cast<uint32_t>(c.to - c.from);
    const uint32_t end_i = run.i + static_cast<uint32_t>(c.to);
    const uint32_t end_j = run.j + static_cast<uint32_t>(c.to);
    if (size > match.size ||
        (size == match.size && std::tie(end_i, end_j) < std::tie(match_end_i, match_end_j))) {
      match = Match{end_i - size, end_j - size, size};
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
    if (search == MatchSearch::Auto) {
      search = pair_count() <= max_pairs_for_runs(a_.size(), b_.size()) ? MatchSearch::Runs
                                                                        : MatchSearch::Scan;
    }
    std::vector<Match> blocks =
        search == MatchSearch::Runs ? blocks_from_runs() : blocks_from_scans();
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
    starts_.assign(size_t{count} + 1, 0);
    for (Id id : b_) ++starts_[id + 1];
    for (size_t k = 0; k < count; ++k) starts_[k + 1] += starts_[k];
    positions_.resize(b_.size());
    std::vector<uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (uint32_t j = 0; j < b_.size(); ++j) positions_[fill[b_[j]]++] = j;

    std::vector<bool> popular(count, false);
    if (autojunk && b_.size() >= 200) {
      const uint32_t ntest = size32(b_) / 100 + 1;
      for (size_t k = 0; k < count; ++k) popular[k] = starts_[k + 1] - starts_[k] > ntest;
    }
    lookup_.resize(a_.size());
    for (size_t i = 0; i < a_.size(); ++i) {
      const Id id = a_[i];
      lookup_[i] = starts_[id] == starts_[id + 1] || popular[id] ? kAbsent : id;
    }
  }

  size_t pair_count() const {
    size_t pairs = 0;
    for (Id id : lookup_) {
      if (id != kAbsent) pairs += starts_[id + 1] - starts_[id];
    }
    return pairs;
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
  // match), so each window's runs are partitioned in place between them.
  std::vector<Match> blocks_from_runs() {
    std::vector<Run> runs;
    scan(whole(), [&](uint32_t i, uint32_t j, const Cell* continued) {
      if (continued) {
        ++runs[continued->value].length;
        return continued->value;
      }
      runs.push_back(Run{i, j, 1});
      return static_cast<uint32_t>(runs.size() - 1);
    });

    // A window waiting on the stack, with its runs and its longest clipped
    // run, found while its runs were sorted out of its parent's.
    struct Pending {
      Window window;
      size_t begin, end;  // its runs: runs[begin, end)
      BestRun best;
    };
    std::vector<Match> blocks;
    std::vector<Pending> stack{{whole(), 0, runs.size(), BestRun(whole())}};
    for (const Run& run : runs) stack.back().best.offer(run, clip(run, whole()));
    while (!stack.empty()) {
      const Pending pending = stack.back();
      stack.pop_back();
      const Window& w = pending.window;
      const Match m = extend(pending.best.match, w);
      if (m.size == 0) continue;
      blocks.push_back(m);

      // Runs crossing the left window to the front, those crossing the right
      // one to the back, the rest (inside the match or outside both) dropped.
      Pending left{{w.alo, m.i, w.blo, m.j}, pending.begin, pending.begin, {}};
      Pending right{{m.i + m.size, w.ahi, m.j + m.size, w.bhi}, pending.end, pending.end, {}};
      left.best = BestRun(left.window);
      right.best = BestRun(right.window);
      for (size_t r = pending.begin; r < right.begin;) {
        if (const Clip c = clip(runs[r], left.window); c.from < c.to) {
          left.best.offer(runs[r], c);
          std::swap(runs[left.end++], runs[r++]);
        } else if (const Clip c = clip(runs[r], right.window); c.from < c.to) {
          right.best.offer(runs[r], c);
          std::swap(runs[--right.begin], runs[r]);
        } else {
          ++r;
        }
      }
      if (w.alo < m.i && w.blo < m.j) stack.push_back(left);
      if (m.i + m.size < w.ahi && m.j + m.size < w.bhi) stack.push_back(right);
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
  std::vector<Cell> cells_[2];
  uint32_t generation_ = 0;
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
