#include "zot/any_typecode/Recursive_Graph.h"

#include <algorithm>

namespace ZOT {
namespace TypeCode {

namespace {

Recursive_Graph *graph_of(CORBA::TypeCode_ptr tc) {
  auto *const counted = dynamic_cast<True_RefCount_Policy *>(tc);
  return counted == nullptr ? nullptr : counted->graph();
}

// Calls fn once for each reference `tc` holds to another TypeCode (a
// placeholder without members holds none).
template <class Fn> void for_each_nested(const CORBA::TypeCode *tc, Fn fn) {
  auto each_member = [&] {
    for (CORBA::ULong i = 0, n = tc->member_count(); i < n; ++i)
      fn(CORBA::TypeCode_var(tc->member_type(i)).in());
  };
  switch (tc->kind()) {
  case CORBA::tk_struct:
  case CORBA::tk_except:
    each_member();
    break;
  case CORBA::tk_union:
    fn(CORBA::TypeCode_var(tc->discriminator_type()).in());
    each_member();
    break;
  case CORBA::tk_value:
  case CORBA::tk_event:
    fn(CORBA::TypeCode_var(tc->concrete_base_type()).in());
    each_member();
    break;
  case CORBA::tk_sequence:
  case CORBA::tk_array:
  case CORBA::tk_alias:
  case CORBA::tk_value_box:
    fn(CORBA::TypeCode_var(tc->content_type()).in());
    break;
  default:
    break;
  }
}

} // namespace

void Recursive_Graph::open(True_RefCount_Policy *placeholder) {
  auto *const graph = new Recursive_Graph;
  graph->open_ = 1;
  try {
    graph->insert(placeholder);
  } catch (...) {
    delete graph;
    throw;
  }
}

void Recursive_Graph::close(True_RefCount_Policy *placeholder) {
  --placeholder->graph_->open_;
}

void Recursive_Graph::adopt(True_RefCount_Policy *node,
                            const CORBA::TypeCode *self) {
  std::vector<Recursive_Graph *> met;
  for_each_nested(self, [&](CORBA::TypeCode_ptr nested) {
    Recursive_Graph *const graph = graph_of(nested);
    if (graph != nullptr && (graph->is_open() || graph == node->graph_) &&
        std::find(met.begin(), met.end(), graph) == met.end())
      met.push_back(graph);
  });
  Recursive_Graph *graph = node->graph_;
  if (graph == nullptr) {
    if (met.empty())
      return;
    graph = met.front();
  }
  // Room first: from here on nothing throws, so no graph is left half
  // merged when memory runs out.
  size_t nodes = graph->nodes_.size() + 1;
  for (Recursive_Graph *other : met)
    if (other != graph)
      nodes += other->nodes_.size();
  graph->nodes_.reserve(nodes);
  for (Recursive_Graph *other : met)
    if (other != graph)
      graph->absorb(other);
  if (node->graph_ == nullptr)
    graph->insert(node);
  graph->uncount_internal_edges(self);
}

void Recursive_Graph::insert(True_RefCount_Policy *node) {
  nodes_.push_back(node);
  node->graph_ = this;
  refcount_ += node->refcount_.value();
}

void Recursive_Graph::absorb(Recursive_Graph *other) {
  refcount_ += other->refcount_.value();
  open_ += other->open_;
  for (True_RefCount_Policy *node : other->nodes_) {
    node->graph_ = this;
    nodes_.push_back(node);
  }
  delete other;
}

// Each reference `self` holds into this graph was counted when it was taken;
// inside the graph it must not be. The owner of `self` holds an outside
// reference, so the count stays above zero.
void Recursive_Graph::uncount_internal_edges(const CORBA::TypeCode *self) {
  unsigned long internal = 0;
  for_each_nested(self, [&](CORBA::TypeCode_ptr nested) {
    if (graph_of(nested) == this)
      ++internal;
  });
  refcount_ -= internal;
}

void Recursive_Graph::remove_ref() {
  // Once freeing has begun, the releases come from the nodes themselves.
  if (dying_ || --refcount_ != 0)
    return;
  dying_ = true;
  for (True_RefCount_Policy *node : nodes_)
    if (node->release_nested_ != nullptr)
      node->release_nested_(node);
  for (True_RefCount_Policy *node : nodes_)
    delete node;
  delete this;
}

} // namespace TypeCode
} // namespace ZOT
