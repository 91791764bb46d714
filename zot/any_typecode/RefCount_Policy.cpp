/*
 * Sends each reference change to the TypeCode's own count until it joins a graph, and to the
 * graph's shared count from then on.
 */
#include "zot/any_typecode/RefCount_Policy.h"

#include "zot/any_typecode/Recursive_Graph.h"

namespace ZOT {

True_RefCount_Policy::~True_RefCount_Policy() = default;

void True_RefCount_Policy::add_ref() {
  if (graph_ != nullptr)
    graph_->add_ref();
  else
    ++refcount_;
}

void True_RefCount_Policy::remove_ref() {
  if (graph_ != nullptr)
    graph_->remove_ref();
  else if (--refcount_ == 0)
    delete this;
}

void True_RefCount_Policy::adopt_nested(const CORBA::TypeCode *self,
                                        Release_Nested release) {
  // Stored before joining, because a dying graph calls it on its nodes.
  release_nested_ = release;
  TypeCode::Recursive_Graph::adopt(this, self);
}

} // namespace ZOT
