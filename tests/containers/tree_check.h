// Structure checks and a randomised model test shared by the AVL and binary tree suites.
//
// A family is described by an adapter F with:
//   using Tree, Node;  Tree* New(); void Dispose(Tree*);
//   Node* Find(Tree*, int key);  void Insert(Tree*, Node*);  void Extract(Tree*);
//   void ExtractNode(Tree*, Node*);  Node* Next(Node*);  Node* Prev(Node*);
//   void GoFirst/GoLast/GoNext/GoPrev(Tree*);  int KeyOf(const Node*);
//   void InitNode(Node*, int key);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace treecheck {

// Height of the subtree at n, or -1 after recording the first fault in err.
template <class N, class Less>
int CheckSubtree(const N* n, const N* parent, Less less, std::vector<const N*>& order,
                 std::string& err) {
  if (!n) return 0;
  if (n->parent != parent) {
    err = "wrong parent link";
    return -1;
  }
  int hl = CheckSubtree(n->left, n, less, order, err);
  if (hl < 0) return -1;
  order.push_back(n);
  if (order.size() > 1 && !less(order[order.size() - 2], n)) {
    err = "in-order sequence not strictly increasing";
    return -1;
  }
  int hr = CheckSubtree(n->right, n, less, order, err);
  if (hr < 0) return -1;
  if (n->balance != hr - hl || n->balance < -1 || n->balance > 1) {
    std::ostringstream where;
    where << "balance " << int(n->balance) << " but heights " << hl << "/" << hr;
    err = where.str();
    return -1;
  }
  return 1 + std::max(hl, hr);
}

// Every structural rule of a tree record: parent links, balances against real heights,
// strict in-order, the length field, and that the node walks agree with the structure.
// Returns "" or the first fault; fills order with the nodes in key order.
template <class T, class Less, class NextFn, class PrevFn>
std::string CheckTree(const T* t, Less less, NextFn next, PrevFn prev,
                      std::vector<const std::remove_pointer_t<decltype(t->root)>*>& order,
                      int* height = nullptr) {
  using N = std::remove_pointer_t<decltype(t->root)>;
  order.clear();
  std::string err;
  int h = CheckSubtree<N>(t->root, nullptr, less, order, err);
  if (h < 0) return err;
  if (height) *height = h;
  if (t->length != static_cast<int>(order.size())) return "length field differs from count";
  for (size_t i = 0; i < order.size(); i++) {
    N* n = const_cast<N*>(order[i]);
    if (next(n) != (i + 1 < order.size() ? order[i + 1] : nullptr)) return "successor wrong";
    if (prev(n) != (i > 0 ? order[i - 1] : nullptr)) return "predecessor wrong";
  }
  if (t->curPos < -1 || t->curPos > 1) return "cursor position out of range";
  return "";
}

// Largest height of an AVL tree of n nodes.
inline int AvlHeightBound(int n) {
  return static_cast<int>(1.4405 * std::log2(n + 2.0) - 0.3277);
}

template <class F>
class Model {
 public:
  using Tree = typename F::Tree;
  using Node = typename F::Node;

  Model(uint32_t seed, int keySpace) : rng_(seed), nodes_(keySpace) {
    for (int k = 0; k < keySpace; k++) F::InitNode(&nodes_[k], k);
    tree_ = F::New();
  }
  ~Model() { F::Dispose(tree_); }

  // One random step, then every invariant. Returns "" or a description of the fault.
  std::string Step() {
    // Alternate growing and shrinking phases so that the tree fills up and drains again.
    if (++steps_ % (2 * nodes_.size()) == 0) growing_ = !growing_;
    int key = Key();
    int op = std::uniform_int_distribution<int>(0, 99)(rng_);
    int extractShare = growing_ ? 15 : 55;
    std::string err;
    if (op < 10) {
      err = WalkCursor();
    } else if (op < 15) {
      err = OffNodeMovesAreNoOps(key);
    } else if (op < 15 + extractShare) {
      err = Coin() ? FindAndExtract(key) : ExtractByNode(key);
    } else {
      err = FindAndMaybeInsert(key);
    }
    if (!err.empty()) return err;
    return Check();
  }

  std::string Check() {
    std::vector<const Node*> order;
    auto less = [](const Node* a, const Node* b) { return F::KeyOf(a) < F::KeyOf(b); };
    std::string err = CheckTree(tree_, less, F::Next, F::Prev, order);
    if (!err.empty()) return err;
    if (order.size() != model_.size()) return "size differs from model";
    auto it = model_.begin();
    for (const Node* n : order)
      if (F::KeyOf(n) != *it++) return "content differs from model";
    return "";
  }

  size_t Size() const { return model_.size(); }

 private:
  int Key() { return std::uniform_int_distribution<int>(0, int(nodes_.size()) - 1)(rng_); }
  bool Coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) != 0; }

  // After a miss the cursor names the would-be parent: an empty child on the key's side, and
  // the key between that node and its neighbour on that side.
  std::string CheckMissCursor(int key) {
    Node* p = tree_->curNode;
    int pos = tree_->curPos;
    if (!p || (pos != -1 && pos != 1)) return "miss left no parent cursor";
    if ((pos < 0 ? p->left : p->right) != nullptr) return "miss cursor child is taken";
    if (pos < 0) {
      Node* before = F::Prev(p);
      if (!(key < F::KeyOf(p)) || (before && !(F::KeyOf(before) < key)))
        return "miss cursor (node, -1) is not where the key belongs";
    } else {
      Node* after = F::Next(p);
      if (!(F::KeyOf(p) < key) || (after && !(key < F::KeyOf(after))))
        return "miss cursor (node, +1) is not where the key belongs";
    }
    return "";
  }

  std::string FindAndMaybeInsert(int key) {
    Node* oldNode = tree_->curNode;
    int oldPos = tree_->curPos;
    Node* n = F::Find(tree_, key);
    bool present = model_.count(key) != 0;
    if (present) {
      if (n != &nodes_[key]) return "find missed a present key";
      if (tree_->curNode != n || tree_->curPos != 0) return "hit did not put the cursor on it";
      int len = tree_->length;
      F::Insert(tree_, &nodes_[(key + 1) % nodes_.size()]);  // cursor on a node: no effect
      if (tree_->length != len || tree_->curNode != n || tree_->curPos != 0)
        return "insert on a present key changed the tree";
      return "";
    }
    if (n) return "find returned a node for an absent key";
    if (model_.empty()) {
      if (tree_->curNode != oldNode || tree_->curPos != oldPos)
        return "search of an empty tree moved the cursor";
      if (oldNode) return "";  // an empty tree with a stale cursor: insertion is refused
    } else {
      std::string err = CheckMissCursor(key);
      if (!err.empty()) return err;
    }
    F::Insert(tree_, &nodes_[key]);
    model_.insert(key);
    if (tree_->curNode != &nodes_[key] || tree_->curPos != 0)
      return "insert did not put the cursor on the new node";
    return "";
  }

  std::string ExpectExtracted(Node* n) {
    if (tree_->curNode != nullptr || tree_->curPos != 1) return "extract left cursor not (null,+1)";
    if (n->left || n->right || n->parent || n->balance) return "extracted node links not cleared";
    return "";
  }

  std::string FindAndExtract(int key) {
    Node* n = F::Find(tree_, key);
    if (!n) {
      if (model_.count(key)) return "find missed a present key";
      return "";
    }
    F::Extract(tree_);
    model_.erase(key);
    return ExpectExtracted(n);
  }

  std::string ExtractByNode(int key) {
    auto it = model_.lower_bound(key);
    if (it == model_.end()) return "";
    Node* n = &nodes_[*it];
    model_.erase(it);
    F::ExtractNode(tree_, n);
    return ExpectExtracted(n);
  }

  std::string WalkCursor() {
    bool forward = Coin();
    if (forward)
      F::GoFirst(tree_);
    else
      F::GoLast(tree_);
    if (model_.empty()) {
      if (tree_->curNode || tree_->curPos != (forward ? -1 : 1))
        return "first/last of an empty tree not (null,-1)/(null,+1)";
      return "";
    }
    int steps = 0;
    if (forward) {
      for (int k : model_) {
        if (tree_->curPos != 0 || F::KeyOf(tree_->curNode) != k) return "forward walk wrong";
        F::GoNext(tree_);
        if (++steps == 12) return "";
      }
      if (tree_->curNode || tree_->curPos != 1) return "walk off the end not (null,+1)";
    } else {
      for (auto it = model_.rbegin(); it != model_.rend(); ++it) {
        if (tree_->curPos != 0 || F::KeyOf(tree_->curNode) != *it) return "backward walk wrong";
        F::GoPrev(tree_);
        if (++steps == 12) return "";
      }
      if (tree_->curNode || tree_->curPos != -1) return "walk off the start not (null,-1)";
    }
    return "";
  }

  // With the cursor off a node, the moves and the extraction leave everything as it is.
  std::string OffNodeMovesAreNoOps(int key) {
    if (model_.count(key)) return "";
    F::Find(tree_, key);
    Node* node = tree_->curNode;
    int pos = tree_->curPos;
    int len = tree_->length;
    F::GoNext(tree_);
    F::GoPrev(tree_);
    F::Extract(tree_);
    if (tree_->curNode != node || tree_->curPos != pos || tree_->length != len)
      return "move or extract off a node was not a no-op";
    return "";
  }

  std::mt19937 rng_;
  std::vector<Node> nodes_;
  Tree* tree_;
  std::set<int> model_;
  size_t steps_ = 0;
  bool growing_ = true;
};

// Runs a seeded model test; fails the calling test at the first fault.
template <class F>
void RunModel(uint32_t seed, int keySpace, int steps) {
  Model<F> m(seed, keySpace);
  size_t peak = 0;
  for (int i = 0; i < steps; i++) {
    std::string err = m.Step();
    ASSERT_EQ(err, "") << "seed " << seed << " step " << i;
    peak = std::max(peak, m.Size());
  }
  // The sequence must have grown a real tree for the checks to mean something.
  EXPECT_GT(peak, static_cast<size_t>(keySpace / 2));
}

}  // namespace treecheck
