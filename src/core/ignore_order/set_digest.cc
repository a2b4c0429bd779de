/*
 * Gives every set member a RepId by digesting its tree bottom up, and compares two member lists by
 * those ids. set_member_digest flattens a member into a node order, then builds each node's
 * MemberContent from its children's digests and interns it through content_rep. Tuples and
 * frozensets made only of parts also get a MemberHashKey, and the first RepId stored under that
 * identity is reused for every later node with the same identity. set_difference digests old
 * members before new ones, so within one call a shared identity keeps an old member's id when old
 * has one.
 */
#include "core/ignore_order/set_digest.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/invariant.h"

namespace tavrin {
namespace {

struct Digest {
  RepId rep;
  std::optional<MemberPart> part;  // present when the node has a Python-equality identity
};

// Takes the top `n` digests off the stack, bottom-most first.
std::vector<Digest> take_top(std::vector<Digest>& stack, size_t n) {
  // Precondition: the stack holds at least n digests. With stack [A, B, C] and n 2, the result is
  // [B, C] and the stack keeps [A].
  std::vector<Digest> taken(std::make_move_iterator(stack.end() - static_cast<ptrdiff_t>(n)),
                            std::make_move_iterator(stack.end()));
  stack.resize(stack.size() - n);
  return taken;
}

std::vector<RepId> reps_of(const std::vector<Digest>& children) {
  std::vector<RepId> reps;
  reps.reserve(children.size());
  for (const Digest& child : children) reps.push_back(child.rep);
  return reps;
}

// A tuple or frozenset: interned as a node when every child has a part.
Digest build_container(IgnoreOrderMemo& memo, std::vector<Digest>&& children, bool frozenset) {
  MemberContent content;
  content.kind = frozenset ? MemberContent::Kind::FrozenSet : MemberContent::Kind::Tuple;
  content.children = reps_of(children);
  if (frozenset) {
    // Sorting and removing repeats makes the content independent of member order, so frozenset({a,
    // b}) and frozenset({b, a}) get one content.
    std::sort(content.children.begin(), content.children.end());
    content.children.erase(std::unique(content.children.begin(), content.children.end()),
                           content.children.end());
  }
  const bool all_parts =
      std::all_of(children.begin(), children.end(), [](const Digest& d) { return d.part; });
  // A child without a part, such as a list, set or dict below, leaves this node without an
  // identity, and so also every container above it.
  if (!all_parts) return Digest{memo.content_rep(std::move(content)), std::nullopt};

  MemberHashKey identity{frozenset, {}};
  identity.parts.reserve(children.size());
  for (Digest& child : children) identity.parts.push_back(std::move(*child.part));
  if (frozenset) {
    auto less = [](const MemberPart& a, const MemberPart& b) { return compare_parts(a, b) < 0; };
    std::sort(identity.parts.begin(), identity.parts.end(), less);
    identity.parts.erase(
        std::unique(identity.parts.begin(), identity.parts.end(),
                    [](const MemberPart& a, const MemberPart& b) { return compare_parts(a, b) == 0; }),
        identity.parts.end());
  }
  {
    auto nodes = memo.nodes.open();
    auto found = nodes->find(identity);
    // An identity met before returns the RepId and NodeId stored with it, even when this node's
    // own content differs. This is how Python-equal containers come to share the first one's id.
    if (found != nodes->end()) return Digest{found->second.second, MemberPart(found->second.first)};
  }
  // The nodes guard was released by the scope above, so content_rep opens contents_ while nodes is
  // not held.
  const RepId rep = memo.content_rep(std::move(content));
  auto nodes = memo.nodes.open();
  // NodeIds are dense in order of first identity, as RepIds are.
  const NodeId node = nodes->size();
  nodes->emplace(std::move(identity), std::make_pair(node, rep));
  return Digest{rep, MemberPart(node)};
}

}  // namespace

RepId set_member_digest(const Value& member, IgnoreOrderMemo& memo) {
  // Record every node in visiting order (a popped node pushes its children),
  // then digest the nodes from last to first: each node then finds the
  // digests of its children on top of the work stack, first child lowest.
  std::vector<const Value*> nodes;
  std::vector<const Value*> pending{&member};
  while (!pending.empty()) {
    const Value& node = *pending.back();
    pending.pop_back();
    nodes.push_back(&node);
    if (node.kind() == Value::Kind::Object) {
      for (const ObjectEntry& entry : node.as_object().entries()) pending.push_back(&entry.value);
    } else if (node.is_container()) {
      for (const Value& child : node.items()) pending.push_back(&child);
    }
  }
  std::vector<Digest> stack;
  // For the member [x, (y, z)] the walk records [list, tuple, z, y, x]. Digesting from the end
  // leaves [x, y, z] on the stack; the tuple takes [y, z], and the list then takes [x, tuple].
  for (size_t n = nodes.size(); n-- > 0;) {
    const Value& node = *nodes[n];
    switch (node.kind()) {
      case Value::Kind::List:
      case Value::Kind::Set:
      case Value::Kind::Tuple:
      case Value::Kind::FrozenSet: {
        std::vector<Digest> children = take_top(stack, node.items().size());
        if (node.kind() == Value::Kind::Tuple || node.kind() == Value::Kind::FrozenSet) {
          stack.push_back(
              build_container(memo, std::move(children), node.kind() == Value::Kind::FrozenSet));
        } else {
          MemberContent content;
          content.kind = node.kind() == Value::Kind::List ? MemberContent::Kind::List
                                                          : MemberContent::Kind::Set;
          content.children = reps_of(children);
          // List and Set contents keep children in the member's order and carry no part, so the
          // containers above them get no identity.
          stack.push_back(Digest{memo.content_rep(std::move(content)), std::nullopt});
        }
        break;
      }
      case Value::Kind::Object: {
        const auto entries = node.as_object().entries();
        std::vector<Digest> children = take_top(stack, entries.size());
        std::vector<std::pair<ItemKey, RepId>> pairs;
        pairs.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
          // The value digests line up with the entries because the walk pushed entry values in
          // entry order.
          pairs.emplace_back(object_key_item_key(entries[i].key, memo), children[i].rep);
        }
        // Stable sorting keeps equal keys in entry order, which lets the loop below find the later
        // one. Sorting by key also makes the content independent of the order in which keys were
        // given.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        MemberContent content;
        content.kind = MemberContent::Kind::Dict;
        for (size_t i = 0; i < pairs.size(); ++i) {
          // Of equal keys the later pair is kept.
          if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
          content.entries.push_back(std::move(pairs[i]));
        }
        stack.push_back(Digest{memo.content_rep(std::move(content)), std::nullopt});
        break;
      }
      default: {
        auto scalar = python_scalar_key(node);
        if (!scalar) invariant_failed("python_scalar_key covers every scalar");
        MemberContent content;
        content.kind = MemberContent::Kind::Leaf;
        // The content uses ItemKey::scalar and the part uses python_scalar_key, so whether two
        // leaves share a RepId and whether they form equal identities are decided separately.
        content.leaf = ItemKey::scalar(node);
        stack.push_back(Digest{memo.content_rep(std::move(content)), MemberPart(std::move(*scalar))});
      }
    }
  }
  if (stack.empty()) invariant_failed("the walk pushes at least the root's own entry");
  // The root is digested last, so its digest is the top of the stack.
  return stack.back().rep;
}

SetDifference set_difference(std::span<const Value> old_members,
                             std::span<const Value> new_members, IgnoreOrderMemo& memo) {
  std::vector<RepId> old_reps;
  old_reps.reserve(old_members.size());
  for (const Value& member : old_members) old_reps.push_back(set_member_digest(member, memo));
  std::vector<RepId> new_reps;
  new_reps.reserve(new_members.size());
  for (const Value& member : new_members) new_reps.push_back(set_member_digest(member, memo));

  const std::unordered_set<RepId> old_set(old_reps.begin(), old_reps.end());
  const std::unordered_set<RepId> new_set(new_reps.begin(), new_reps.end());
  SetDifference difference;
  // Membership is by RepId only: a member repeated on one side and absent from the other is
  // reported once per occurrence, in its own side's order. The pointers refer into old_members and
  // new_members.
  for (size_t i = 0; i < old_members.size(); ++i) {
    if (!new_set.count(old_reps[i])) difference.only_in_old.push_back(&old_members[i]);
  }
  for (size_t i = 0; i < new_members.size(); ++i) {
    if (!old_set.count(new_reps[i])) difference.only_in_new.push_back(&new_members[i]);
  }
  return difference;
}

}  // namespace tavrin
