// Named trees: binary trees keyed by names, with a switch for case.
#include <zrcore/bname.h>
#include <zrcore/ptr.h>
#include <zrcore/str.h>

#include <cstring>

namespace {

const char* NameOf(BNode* node) {
  return reinterpret_cast<BNameNode*>(node)->name;
}
const char* KeyText(intptr_t key) {
  return reinterpret_cast<const char*>(key);
}

int NameKeyICmp(BNode* node, intptr_t key) {
  return STR_ICmp(NameOf(node), KeyText(key));
}
int NameKeyCmp(BNode* node, intptr_t key) {
  return STR_Cmp(NameOf(node), KeyText(key));
}
int NameNameICmp(BNode* a, BNode* b) {
  return STR_ICmp(NameOf(a), NameOf(b));
}
int NameNameCmp(BNode* a, BNode* b) {
  return STR_Cmp(NameOf(a), NameOf(b));
}

}  // namespace

BTree* BNAME_NewTree(void) {
  return BNAME_SetCaseSensitivity(BTREE_New(), 1);
}

BTree* BNAME_SetCaseSensitivity(BTree* tree, int flag) {
  tree->nodeKeyProc = flag ? NameKeyICmp : NameKeyCmp;
  tree->nodeNodeProc = flag ? NameNameICmp : NameNameCmp;
  return tree;
}

BNameNode* BNAME_SetName(BNameNode* node, const char* name) {
  unsigned int size = static_cast<unsigned int>(std::strlen(name)) + 1;
  char* buf = node->name;
  if (!buf) {
    buf = static_cast<char*>(PTR_New(size));
    std::memcpy(buf, name, size);
  } else if (name >= buf && name < buf + PTR_GetSize(buf)) {
    // A name taken from the node's own buffer moves to its start before the buffer shrinks.
    std::memmove(buf, name, size);
    buf = static_cast<char*>(PTR_SetSize(buf, size));
  } else {
    buf = static_cast<char*>(PTR_SetSize(buf, size));
    std::memcpy(buf, name, size);
  }
  node->name = buf;
  return node;
}
