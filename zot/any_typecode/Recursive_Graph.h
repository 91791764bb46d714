#ifndef ZOT_ANY_TYPECODE_RECURSIVE_GRAPH_H
#define ZOT_ANY_TYPECODE_RECURSIVE_GRAPH_H

// The shared ownership of the run-time TypeCodes that make up one recursive
// type. Its count is the number of references held from outside the graph;
// references between its nodes are not counted, so the cycle does not keep
// itself alive, and the last outside release frees every node at once.
//
// A graph is built on one thread: the recursive placeholder creates it
// ("open"), every TypeCode built over an open graph's node joins it (two
// open graphs met by one TypeCode merge), and the graph closes when each of
// its placeholders has received its members. From then on only the count
// changes, atomically; nothing else in it changes, so walks (comparisons,
// writes) need no lock.

#include <vector>

#include "qel/Atomic_Op.h"
#include "qel/Thread_Mutex.h"
#include "zot/any_typecode/RefCount_Policy.h"

namespace ZOT {
namespace TypeCode {

class Recursive_Graph {
public:
  // A new open graph holding `placeholder` with its creator's reference.
  static void open(True_RefCount_Policy *placeholder);
  // `placeholder` has received its members and joined them to its graph
  // (adopt_nested); once every placeholder has, the graph is closed.
  static void close(True_RefCount_Policy *placeholder);
  // See True_RefCount_Policy::adopt_nested.
  static void adopt(True_RefCount_Policy *node, const CORBA::TypeCode *self);

  void add_ref() { ++refcount_; }
  void remove_ref();
  bool is_open() const { return open_ != 0; }

private:
  Recursive_Graph() : refcount_(0UL) {}
  ~Recursive_Graph() = default;
  Recursive_Graph(const Recursive_Graph &) = delete;
  Recursive_Graph &operator=(const Recursive_Graph &) = delete;

  void insert(True_RefCount_Policy *node);
  void absorb(Recursive_Graph *other);
  void uncount_internal_edges(const CORBA::TypeCode *self);

  QEL_Atomic_Op<QEL_Thread_Mutex, unsigned long> refcount_;
  unsigned long open_ = 0;
  bool dying_ = false;
  std::vector<True_RefCount_Policy *> nodes_;
};

} // namespace TypeCode
} // namespace ZOT

#endif // ZOT_ANY_TYPECODE_RECURSIVE_GRAPH_H
