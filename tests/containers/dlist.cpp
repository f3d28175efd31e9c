// Doubly linked lists.
#include <gtest/gtest.h>

#include <zrcore/zrcore.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Client records begin with the node and add their own fields.
struct Item {
  // Has to stay the first member, since Ids and CursorId cast node pointers straight to Item.
  DListNode node;
  int id;
};

// Returns a snapshot by value, so a test can hold one from before its work and compare it with a
// later one.
PtrStats Stats() {
  PtrStats s;
  PTR_QueryStats(&s);
  return s;
}

// Checks the links, ends and count of the list and returns its nodes in order.
std::string CheckList(const DList* list, std::vector<const DListNode*>* order) {
  order->clear();
  const DListNode* prev = nullptr;
  for (const DListNode* n = list->first; n; n = n->next) {
    if (n->prev != prev) return "prev link broken at index " + std::to_string(order->size());
    order->push_back(n);
    // A backstop that ends the loop if the next links never reach null; the lists here hold at
    // most 48 nodes.
    if (order->size() > 100000) return "cycle";
    prev = n;
  }
  // This covers the empty list too: prev is still null then, so last must be null.
  if (list->last != prev) return "last is not the final node";
  if (list->count != static_cast<int>(order->size()))
    return "count " + std::to_string(list->count) + " for " + std::to_string(order->size());
  // A null cursor is a legal state meaning no node. Any other value must be a linked node, which
  // catches a cursor left on an extracted one.
  if (list->cursor && std::find(order->begin(), order->end(), list->cursor) == order->end())
    return "cursor is not in the list";
  return "";
}

// Follows only the next links and assumes every node sits inside an Item, so it can't be used on
// lists of bare nodes.
std::vector<int> Ids(const DList* list) {
  std::vector<int> ids;
  for (const DListNode* n = list->first; n; n = n->next)
    ids.push_back(reinterpret_cast<const Item*>(n)->id);
  return ids;
}

// -1 stands for no node, which is why item ids must not be negative.
int CursorId(const DList* list) {
  return list->cursor ? reinterpret_cast<const Item*>(list->cursor)->id : -1;
}

// Each test gets an empty list and eight unlinked items whose ids equal their indexes. The list
// never owns the items, so TearDown disposes only the list.
struct ListFixture : testing::Test {
  void SetUp() override {
    list = DLIST_New();
    for (int i = 0; i < 8; i++) items[i].id = i;
  }
  void TearDown() override { DLIST_Dispose(list); }
  // Appends the items with the given ids in order.
  void Fill(std::initializer_list<int> ids) {
    // Insertion goes before the cursor and makes the new node current, so the cursor must be
    // cleared each time. Without that, ids 0, 1, 2 would end up as 2, 1, 0.
    for (int id : ids) DLIST_Insert(DLIST_GotoNil(list), &items[id].node);
  }
  DList* list;
  Item items[8] = {};
};

TEST_F(ListFixture, InsertGoesBeforeTheCursorAndBecomesCurrent) {
  DLIST_Insert(list, &items[0].node);
  EXPECT_EQ(list->first, &items[0].node);
  EXPECT_EQ(list->last, &items[0].node);
  EXPECT_EQ(list->cursor, &items[0].node);
  DLIST_Insert(list, &items[1].node);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 0}));
  EXPECT_EQ(CursorId(list), 1);
  // With no current node, the next insertion appends.
  DLIST_GotoNil(list);
  DLIST_Insert(list, &items[2].node);
  EXPECT_EQ(Ids(list), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(list->count, 3);
  std::vector<const DListNode*> order;
  EXPECT_EQ(CheckList(list, &order), "");
}

TEST_F(ListFixture, NextAndPrevWrapThroughNoNode) {
  Fill({0, 1, 2});
  // The no-node state acts as a gap between last and first: going forward from it reaches the
  // first node, going back reaches the last.
  DLIST_GotoNil(list);
  EXPECT_EQ(CursorId(DLIST_GotoNext(list)), 0);
  DLIST_GotoLast(list);
  EXPECT_EQ(CursorId(DLIST_GotoNext(list)), -1);
  EXPECT_EQ(CursorId(DLIST_GotoPrev(list)), 2);
  DLIST_GotoFirst(list);
  EXPECT_EQ(CursorId(DLIST_GotoPrev(list)), -1);
}

TEST_F(ListFixture, ExtractClearsTheLinksAndMovesToTheFollower) {
  Fill({0, 1, 2});
  DLIST_GotoElt(list, &items[1].node);
  DLIST_Extract(list);
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));
  EXPECT_EQ(CursorId(list), 2);
  EXPECT_EQ(items[1].node.next, nullptr);
  EXPECT_EQ(items[1].node.prev, nullptr);
  DLIST_Extract(list);  // the last node: no follower
  EXPECT_EQ(CursorId(list), -1);
  // Extracting the last node left no cursor, and extraction without one does nothing, so the
  // remaining node must be made current first.
  DLIST_GotoFirst(list);
  DLIST_Extract(list);  // the only node
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(list->count, 0);
}

TEST_F(ListFixture, IndexMovesReachEveryPositionFromEitherEnd) {
  Fill({0, 1, 2, 3, 4});
  for (int i = 0; i < 5; i++) {
    DLIST_GotoIndex(list, i);
    EXPECT_EQ(CursorId(list), i);
    EXPECT_EQ(DLIST_Link2Index(list, &items[i].node), i);
  }
  // Item 6 was never inserted, so it has no index.
  EXPECT_EQ(DLIST_Link2Index(list, &items[6].node), -1);
}

TEST_F(ListFixture, OutOfDomainMovesChangeNothing) {
  Fill({0, 1, 2});
  DLIST_GotoElt(list, &items[1].node);
  // 3 is one past the last valid index.
  DLIST_GotoIndex(list, 3);
  DLIST_GotoIndex(list, -1);
  EXPECT_EQ(CursorId(list), 1);
  DLIST_Restore(list);  // empty stack
  EXPECT_EQ(CursorId(list), 1);
  DLIST_GotoNil(list);
  DLIST_Extract(list);  // no cursor node
  EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(CursorId(list), -1);
}

TEST_F(ListFixture, BackupsNestAndRestoreFreesTheirRecords) {
  Fill({0, 1, 2});
  PtrStats before = Stats();
  DLIST_GotoFirst(list);
  DLIST_Backup(list);
  DLIST_GotoNext(list);
  DLIST_Backup(list);
  DLIST_GotoNil(list);
  DLIST_Backup(list);
  // Moves onto a node so that the first restore has to bring back the saved no-node state rather
  // than find it already there.
  DLIST_GotoLast(list);
  DLIST_Restore(list);
  EXPECT_EQ(CursorId(list), -1);
  DLIST_Restore(list);
  EXPECT_EQ(CursorId(list), 1);
  DLIST_Restore(list);
  EXPECT_EQ(CursorId(list), 0);
  EXPECT_EQ(list->saved, nullptr);
  // The baseline was taken with the list already filled, so equal counts mean the three backup
  // records are gone.
  EXPECT_EQ(Stats().number, before.number);
}

TEST(List, DisposeFreesTheRecordAndSavedCursorsButNotTheNodes) {
  PtrStats before = Stats();
  DList* list = DLIST_New();
  Item item{};
  item.id = 7;
  DLIST_Insert(list, &item.node);
  DLIST_Backup(list);
  DLIST_Backup(list);
  // Two backups are still pending, so disposal has to free them along with the list. The item is a
  // local variable that the list must not try to free.
  DLIST_Dispose(list);
  EXPECT_EQ(Stats().number, before.number);
  EXPECT_EQ(Stats().size, before.size);
  EXPECT_EQ(item.id, 7);
}

TEST(List, NewSizeOfGivesAZeroedRecordThatWorksAsAList) {
  // The list comes first, so a pointer to the whole record is also a pointer to its list.
  struct Owner {
    DList list;
    int extra;
  };
  Owner* owner = static_cast<Owner*>(DLIST_NewSizeOf(sizeof(Owner)));
  EXPECT_EQ(PTR_GetSize(owner), static_cast<int>(sizeof(Owner)));
  EXPECT_EQ(owner->list.count, 0);
  EXPECT_EQ(owner->extra, 0);
  DListNode n{};
  DLIST_Insert(&owner->list, &n);
  EXPECT_EQ(owner->list.first, &n);
  // The embedded list shares the owner's address, so this releases the whole Owner allocation.
  DLIST_Dispose(&owner->list);
  // Too small a size still gives room for the list fields.
  void* small = DLIST_NewSizeOf(4);
  EXPECT_GE(PTR_GetSize(small), static_cast<int>(sizeof(DList)));
  DLIST_Dispose(static_cast<DList*>(small));
}

// A seeded sequence of operations against a vector of ids with a cursor position (size() for
// no node) and a stack of saved positions as node ids.
TEST(List, RandomOperationsAgreeWithAModel) {
  constexpr int kItems = 48;
  // Sized once, since the list holds pointers into this vector.
  std::vector<Item> items(kItems);
  for (int i = 0; i < kItems; i++) items[i].id = i;
  std::mt19937 rng(20240611);
  // Taken before the list exists, so the final comparison covers the list record and its backups.
  PtrStats before = Stats();
  DList* list = DLIST_New();
  std::vector<int> model;  // ids in order
  int cursor = -1;         // id of the cursor node, -1 for none
  std::vector<int> saved;  // saved cursor ids
  // Gives the index of an id in the model, or model.size() when the id isn't in the list.
  auto pos = [&](int id) {
    return static_cast<int>(std::find(model.begin(), model.end(), id) - model.begin());
  };
  std::vector<const DListNode*> order;
  for (int step = 0; step < 20000; step++) {
    // Eleven values with two of them inserting, so insertion is drawn twice as often as
    // extraction.
    int op = rng() % 11;
    switch (op) {
      case 0:
      case 1: {  // insert a free item
        std::vector<int> free;
        for (int i = 0; i < kItems; i++)
          if (pos(i) == static_cast<int>(model.size())) free.push_back(i);
        // With all 48 items linked, the step changes neither side.
        if (free.empty()) break;
        int id = free[rng() % free.size()];
        // The position must be taken from the old cursor before it is replaced: with ids 4, 9 and
        // the cursor on 9, inserting 2 gives 4, 2, 9.
        model.insert(cursor < 0 ? model.end() : model.begin() + pos(cursor), id);
        cursor = id;
        DLIST_Insert(list, &items[id].node);
        break;
      }
      case 2: {  // extract, keeping saved cursors valid
        // Skipped while a backup refers to this node, since a later restore would put the cursor
        // on a node outside the list.
        if (cursor >= 0 && std::find(saved.begin(), saved.end(), cursor) != saved.end()) break;
        if (cursor >= 0) {
          int p = pos(cursor);
          model.erase(model.begin() + p);
          // After the erase, index p holds the follower: taking 2 out of 4, 2, 9 at p = 1 leaves 9
          // there. If the last id went, there is no cursor.
          cursor = p < static_cast<int>(model.size()) ? model[p] : -1;
        }
        // Also called without a cursor, to confirm that nothing changes then.
        DLIST_Extract(list);
        break;
      }
      case 3:
        DLIST_GotoNext(list);
        if (cursor < 0)
          cursor = model.empty() ? -1 : model.front();
        else
          cursor = pos(cursor) + 1 < static_cast<int>(model.size()) ? model[pos(cursor) + 1] : -1;
        break;
      case 4:
        DLIST_GotoPrev(list);
        if (cursor < 0)
          cursor = model.empty() ? -1 : model.back();
        else
          cursor = pos(cursor) > 0 ? model[pos(cursor) - 1] : -1;
        break;
      case 5: {
        // Covers -1 to size()+1, so five nodes give -1 to 6, of which 0 to 4 are valid. The cast
        // comes before the subtraction to keep -1 signed, and adding 3 avoids a zero divisor for
        // an empty list.
        int i = static_cast<int>(rng() % (model.size() + 3)) - 1;
        DLIST_GotoIndex(list, i);
        if (i >= 0 && i < static_cast<int>(model.size())) cursor = model[i];
        break;
      }
      case 6:
        if (rng() % 2) {
          DLIST_GotoFirst(list);
          cursor = model.empty() ? -1 : model.front();
        } else {
          DLIST_GotoLast(list);
          cursor = model.empty() ? -1 : model.back();
        }
        break;
      case 7:
        DLIST_GotoNil(list);
        cursor = -1;
        break;
      case 8:
        DLIST_Backup(list);
        saved.push_back(cursor);
        break;
      case 9:
        DLIST_Restore(list);
        // Restoring with nothing saved leaves both cursors as they were.
        if (!saved.empty()) {
          cursor = saved.back();
          saved.pop_back();
        }
        break;
      case 10: {
        int id = rng() % kItems;
        int expect = pos(id) < static_cast<int>(model.size()) ? pos(id) : -1;
        ASSERT_EQ(DLIST_Link2Index(list, &items[id].node), expect) << "step " << step;
        // Only linked nodes are passed to DLIST_GotoElt; for the others the index lookup alone is
        // checked.
        if (expect >= 0) {
          DLIST_GotoElt(list, &items[id].node);
          cursor = id;
        }
        break;
      }
    }
    // The links are checked after every step and before Ids, which walks them without a limit.
    std::string err = CheckList(list, &order);
    ASSERT_EQ(err, "") << "step " << step << " op " << op;
    ASSERT_EQ(Ids(list), model) << "step " << step << " op " << op;
    ASSERT_EQ(CursorId(list), cursor) << "step " << step << " op " << op;
    // Counting the chain of saved records shows a lost or surplus backup at once, not only when it
    // is restored.
    int depth = 0;
    for (const DListSaved* s = list->saved; s; s = s->below) depth++;
    ASSERT_EQ(depth, static_cast<int>(saved.size())) << "step " << step;
  }
  // Backups may still be pending here, so the count below also covers their release.
  DLIST_Dispose(list);
  EXPECT_EQ(Stats().number, before.number);
}

}  // namespace
