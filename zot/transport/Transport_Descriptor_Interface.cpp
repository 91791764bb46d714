/*
 * Deletes an endpoint the descriptor owns; a borrowed one can be swapped for a later one on its
 * chain.
 */
#include "zot/transport/Transport_Descriptor_Interface.h"

#include "zot/transport/Endpoint.h"

ZOT_Transport_Descriptor_Interface::~ZOT_Transport_Descriptor_Interface() {
  if (release_)
    delete endpoint_;
}

bool ZOT_Transport_Descriptor_Interface::reset_endpoint(
    ZOT_Endpoint *endpoint) {
  // After a move the destructor would delete the wrong endpoint.
  if (release_)
    return false;
  for (ZOT_Endpoint *e = endpoint_; e != nullptr; e = e->next()) {
    if (e == endpoint) {
      endpoint_ = endpoint;
      return true;
    }
  }
  return false;
}
