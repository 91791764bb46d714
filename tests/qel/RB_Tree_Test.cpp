/*
 * Builds trees from chosen and random keys and checks them from outside, through the node links,
 * the iterators and the return codes of insert_i, find_i and remove_i. After a change a test
 * usually calls valid(), which walks the nodes in order with check_subtree() and compares what it
 * finds with the tree's own size. Other tests hold on to node pointers across removals, compare
 * the tree with a std::map, or count what an allocator hands out and gets back. Trees here are
 * used by one thread at a time.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qel/Null_Mutex.h"
#include "qel/RB_Tree_T.h"
#include "support/Counting_Allocator.h"
#include "support/Log_Capture.h"

namespace {

typedef QEL_RB_Tree<int, int, std::less<int>, QEL_Null_Mutex> Tree;
typedef Tree::NODE Node;

// Checks every red-black invariant and the parent links; returns the black
// height of the subtree (null leaves count 1), or -1 after a failure.
int check_subtree(const Node *n, const Node *parent, int &count,
                  const int *&previous_key, std::string &why) {
  if (n == nullptr)
    return 1;
  if (n->parent() != parent) {
    why = "wrong parent link at " + std::to_string(n->key());
    return -1;
  }
  if (n->color() == QEL_RB_Tree_Base::RED &&
      ((n->left() && n->left()->color() == QEL_RB_Tree_Base::RED) ||
       (n->right() && n->right()->color() == QEL_RB_Tree_Base::RED))) {
    why = "red node with a red child at " + std::to_string(n->key());
    return -1;
  }
  // Visiting left subtree, node, then right subtree makes this an in-order walk, so previous_key
  // is the in-order predecessor when it is compared below. Comparing a node with its own children
  // alone would miss a key misplaced deeper down.
  const int left = check_subtree(n->left(), n, count, previous_key, why);
  if (left < 0)
    return -1;
  // The comparison is strict, so two equal keys count as out of order too. A null previous_key
  // means that the smallest node has been reached and there is nothing to compare with.
  if (previous_key != nullptr && !(*previous_key < n->key())) {
    why = "out of order at " + std::to_string(n->key());
    return -1;
  }
  previous_key = &n->key();
  ++count;
  const int right = check_subtree(n->right(), n, count, previous_key, why);
  if (right < 0)
    return -1;
  if (left != right) {
    why = "black heights differ below " + std::to_string(n->key());
    return -1;
  }
  // A red node adds nothing to the height. A lone black node gives 1 + 1 = 2, and two red children
  // under it leave that at 2, since each of them returns 1.
  return left + (n->color() == QEL_RB_Tree_Base::BLACK ? 1 : 0);
}

::testing::AssertionResult valid(const Tree &tree) {
  if (tree.root() != nullptr && tree.root()->color() != QEL_RB_Tree_Base::BLACK)
    return ::testing::AssertionFailure() << "red root";
  int count = 0;
  const int *previous = nullptr;
  std::string why;
  // The root must have a null parent, hence the null second argument. A failure inside the walk
  // unwinds as -1, with the text in why coming from the place where it was found.
  if (check_subtree(tree.root(), nullptr, count, previous, why) < 0)
    return ::testing::AssertionFailure() << why;
  if (static_cast<size_t>(count) != tree.current_size())
    return ::testing::AssertionFailure()
           << "size " << tree.current_size() << " but " << count << " nodes";
  return ::testing::AssertionSuccess();
}

std::vector<int> forward_keys(const Tree &tree) {
  std::vector<int> keys;
  for (Tree::ITERATOR it = tree.begin(); it != tree.end(); ++it)
    keys.push_back(it->key());
  return keys;
}

// The walk ends on done() here, while forward_keys() compares with end(), so the two helpers cover
// both ways of detecting the end.
std::vector<int> backward_keys(const Tree &tree) {
  std::vector<int> keys;
  for (Tree::REVERSE_ITERATOR it = tree.rbegin(); !it.done(); ++it)
    keys.push_back(it->key());
  return keys;
}

// Meant for keys not yet in the tree: a duplicate makes insert_i return 1 and fails the
// expectation, though the test goes on with the node already held.
Node *insert(Tree &tree, int key, int item = 0) {
  Node *entry = nullptr;
  EXPECT_EQ(0, tree.insert_i(key, item, entry));
  return entry;
}

TEST(RB_Tree, ThreeAscendingKeysGiveABlackRootWithTwoRedChildren) {
  Tree tree;
  // Key 3 arrives as a red child of red 2, whose sibling is a null leaf. One left rotation about 1
  // lifts 2 to the root, and recolouring makes 2 black and 1 red.
  for (int k = 1; k <= 3; ++k)
    insert(tree, k);
  ASSERT_TRUE(valid(tree));
  const Node *root = tree.root();
  EXPECT_EQ(2, root->key());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, root->color());
  EXPECT_EQ(1, root->left()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::RED, root->left()->color());
  EXPECT_EQ(3, root->right()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::RED, root->right()->color());
}

TEST(RB_Tree, SevenAscendingKeysTakeTheTextbookShape) {
  Tree tree;
  // Key 4 recolours 1 and 3 black. Key 5 rotates 3-4-5 so that 4 is on top, key 6 recolours 3 and
  // 5 black and 4 red, and key 7 rotates 5-6-7 so that 6 is on top. The root stays 2 throughout,
  // as 4 may be red under a black parent.
  for (int k = 1; k <= 7; ++k)
    insert(tree, k);
  ASSERT_TRUE(valid(tree));
  const Node *r = tree.root();
  ASSERT_EQ(2, r->key());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, r->color());
  EXPECT_EQ(1, r->left()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, r->left()->color());
  const Node *four = r->right();
  ASSERT_EQ(4, four->key());
  EXPECT_EQ(QEL_RB_Tree_Base::RED, four->color());
  EXPECT_EQ(3, four->left()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, four->left()->color());
  const Node *six = four->right();
  ASSERT_EQ(6, six->key());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, six->color());
  EXPECT_EQ(5, six->left()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::RED, six->left()->color());
  EXPECT_EQ(7, six->right()->key());
  EXPECT_EQ(QEL_RB_Tree_Base::RED, six->right()->color());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7}), forward_keys(tree));
  EXPECT_EQ((std::vector<int>{7, 6, 5, 4, 3, 2, 1}), backward_keys(tree));
}

TEST(RB_Tree, BindingAnExistingKeyReturnsOneAndTheHeldNode) {
  Tree tree;
  Node *first = insert(tree, 10, 100);
  Node *entry = nullptr;
  EXPECT_EQ(1, tree.insert_i(10, 200, entry));
  EXPECT_EQ(first, entry);
  EXPECT_EQ(100, entry->item());
  EXPECT_EQ(1u, tree.current_size());
}

TEST(RB_Tree, IteratorsWalkBothWaysAndStepBackFromTheEnd) {
  Tree tree;
  EXPECT_TRUE(tree.begin() == tree.end());
  EXPECT_TRUE(tree.rbegin().done());
  for (int k : {5, 3, 8, 1, 4})
    insert(tree, k);
  // In order the keys are 1, 3, 4, 5, 8. Stepping back from the end gives 8 and then 5, and two
  // steps forward pass 8 and reach the end again.
  Tree::ITERATOR it = tree.end();
  --it;
  EXPECT_EQ(8, it->key());
  --it;
  EXPECT_EQ(5, it->key());
  ++it;
  ++it;
  EXPECT_TRUE(it == tree.end());
  Tree::REVERSE_ITERATOR rit = tree.rend();
  --rit;
  EXPECT_EQ(1, rit->key());
  --rit;
  EXPECT_EQ(3, rit->key());
  Node *found = nullptr;
  EXPECT_EQ(0, tree.find_i(4, found));
  EXPECT_EQ(4, found->key());
  // A failed search leaves the output pointer as it was, so found still points to node 4 from the
  // search before.
  EXPECT_EQ(-1, tree.find_i(6, found));
  EXPECT_EQ(4, found->key());
}

TEST(RB_Tree, RemovingTheOnlyNodeLeavesAnEmptyTree) {
  Tree tree;
  Node *only = insert(tree, 1);
  EXPECT_EQ(0, tree.remove_i(only));
  EXPECT_EQ(nullptr, tree.root());
  EXPECT_EQ(0u, tree.current_size());
  EXPECT_TRUE(valid(tree));
}

TEST(RB_Tree, RemovalMovesTheSuccessorNodeItselfIntoThePlace) {
  Tree tree;
  Node *two = insert(tree, 2, 20);
  Node *one = insert(tree, 1, 10);
  Node *three = insert(tree, 3, 30);
  ASSERT_EQ(two, tree.root());
  // Node 2 has two children, and its successor is node 3. Relinking node 3, instead of copying its
  // key and item into node 2, keeps pointers to node 3 valid.
  ASSERT_EQ(0, tree.remove_i(two));
  ASSERT_TRUE(valid(tree));
  EXPECT_EQ(three, tree.root());
  EXPECT_EQ(30, three->item());
  EXPECT_EQ(one, three->left());
  EXPECT_EQ(QEL_RB_Tree_Base::BLACK, three->color());
}

TEST(RB_Tree, RemovingANodeWithTwoChildrenKeepsEveryOtherNodeInPlace) {
  Tree tree;
  std::map<int, Node *> nodes;
  for (int k = 1; k <= 15; ++k)
    nodes[k] = insert(tree, k, k * 10);
  for (int victim : {8, 4, 12, 2}) {
    Node *z = nodes[victim];
    ASSERT_TRUE(z->left() != nullptr && z->right() != nullptr) << victim;
    ASSERT_EQ(0, tree.remove_i(z));
    ASSERT_TRUE(valid(tree)) << "after removing " << victim;
    nodes.erase(victim);
    // Comparing addresses, not only items, catches a removal that moves contents between nodes:
    // the item would still be found, but under another node's pointer.
    for (const auto &kv : nodes) {
      Node *found = nullptr;
      ASSERT_EQ(0, tree.find_i(kv.first, found));
      EXPECT_EQ(kv.second, found) << kv.first;
      EXPECT_EQ(kv.first * 10, found->item());
    }
  }
}

TEST(RB_Tree, RemovingABlackLeafRunsTheFixUpWithANullChild) {
  Tree tree;
  std::map<int, Node *> nodes;
  for (int k = 1; k <= 7; ++k)
    nodes[k] = insert(tree, k);
  // 1 is a black leaf whose sibling subtree (4) is red with black children.
  ASSERT_EQ(QEL_RB_Tree_Base::BLACK, nodes[1]->color());
  ASSERT_EQ(nullptr, nodes[1]->left());
  // In the textbook algorithm the red sibling 4 is rotated above 2, then 3 turns red and 2 black.
  // The removed leaf's place is null, so its parent has to be tracked separately.
  ASSERT_EQ(0, tree.remove_i(nodes[1]));
  EXPECT_TRUE(valid(tree));
  // And again on the other side, down to nothing.
  for (int k : {7, 3, 2, 6, 5, 4}) {
    ASSERT_EQ(0, tree.remove_i(nodes[k]));
    ASSERT_TRUE(valid(tree)) << "after removing " << k;
  }
  EXPECT_EQ(0u, tree.current_size());
}

TEST(RB_Tree, TenThousandRandomOperationsAgreeWithStdMap) {
  // A valid tree never logs a broken link.
  qel_test::Log_Capture capture;
  qel_test::Logger_State state(QEL_Log_Msg::CALLBACK, &capture);
  Tree tree;
  std::map<int, int> model;
  std::mt19937 rng(1234567);
  // Two of three operations insert, so about two thirds of the 1000 keys are present once the tree
  // has settled. Duplicate inserts and searches for absent keys therefore both come up often.
  std::uniform_int_distribution<int> key(0, 999);
  std::uniform_int_distribution<int> op(0, 2);
  for (int i = 0; i < 10000; ++i) {
    const int k = key(rng);
    Node *entry = nullptr;
    switch (op(rng)) {
    case 0:
    case 1: {
      // emplace keeps the old value when the key exists, just as insert_i keeps the old item, so
      // model[k] is the expected item in both cases.
      const bool fresh = model.emplace(k, i).second;
      ASSERT_EQ(fresh ? 0 : 1, tree.insert_i(k, i, entry));
      ASSERT_EQ(model[k], entry->item());
      break;
    }
    default: {
      const bool present = model.erase(k) == 1;
      ASSERT_EQ(present ? 0 : -1, tree.find_i(k, entry));
      if (present) {
        ASSERT_EQ(0, tree.remove_i(entry));
      }
      break;
    }
    }
    // A check visits the whole tree, so it runs on every 97th operation only; the final check
    // covers the last ones.
    if (i % 97 == 0) {
      ASSERT_TRUE(valid(tree)) << "after operation " << i;
    }
  }
  ASSERT_TRUE(valid(tree));
  std::vector<int> expected;
  for (const auto &kv : model)
    expected.push_back(kv.first);
  EXPECT_EQ(expected, forward_keys(tree));
  EXPECT_EQ(std::vector<int>(expected.rbegin(), expected.rend()),
            backward_keys(tree));
  EXPECT_TRUE(capture.texts.empty()) << capture.last();
}

TEST(RB_Tree, NodesComeFromTheGivenAllocatorAndAllGoBack) {
  qel_test::Counting_Allocator allocator;
  {
    // The inner scope destroys the tree before the counters are read, while the allocator it uses
    // is still alive.
    Tree tree(&allocator);
    for (int k = 0; k < 50; ++k)
      insert(tree, k);
    EXPECT_EQ(50u, allocator.outstanding());
    Node *entry = nullptr;
    ASSERT_EQ(0, tree.find_i(20, entry));
    tree.remove_i(entry);
    EXPECT_EQ(49u, allocator.outstanding());
  }
  EXPECT_EQ(0u, allocator.outstanding());
  EXPECT_EQ(0u, allocator.foreign_frees());
}

TEST(RB_Tree, AnAllocationFailureLeavesTheTreeAndTheEntryUntouched) {
  qel_test::Counting_Allocator allocator;
  Tree tree(&allocator);
  for (int k = 0; k < 10; ++k)
    insert(tree, k);
  allocator.fail_after(0);
  // The marker address is never dereferenced. Being neither null nor a node, it shows that a
  // failed insertion writes nothing at all to entry.
  Node *entry = reinterpret_cast<Node *>(0x1);
  errno = 0;
  EXPECT_EQ(-1, tree.insert_i(42, 0, entry));
  EXPECT_EQ(ENOMEM, errno);
  EXPECT_EQ(reinterpret_cast<Node *>(0x1), entry);
  EXPECT_EQ(10u, tree.current_size());
  EXPECT_TRUE(valid(tree));
}

TEST(RB_Tree, DestroyingFreesKeysButLeavesItemsAlone) {
  typedef QEL_RB_Tree<std::string, int *, std::less<std::string>,
                      QEL_Null_Mutex>
      Text_Tree;
  std::vector<int> items(20, 7);
  {
    Text_Tree tree;
    for (int i = 0; i < 20; ++i) {
      Text_Tree::NODE *entry = nullptr;
      // Long keys own heap memory: a leak shows under the leak checker.
      ASSERT_EQ(0, tree.insert_i(std::string(40, 'a' + i), &items[i], entry));
    }
    Text_Tree::NODE *entry = nullptr;
    ASSERT_EQ(0, tree.find_i(std::string(40, 'a' + 3), entry));
    // Both subtrees go while entry itself stays linked in the tree. Its child links must be null
    // afterwards, or the destructor would reach the freed nodes again.
    tree.delete_children_i(entry);
    EXPECT_EQ(nullptr, entry->left());
    EXPECT_EQ(nullptr, entry->right());
  }
  for (int v : items)
    EXPECT_EQ(7, v);
}

} // namespace
