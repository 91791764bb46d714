/*
 * Supplies a servant that can be created without a skeleton, stub or interface definition behind
 * it. Its working state is the repository id given at construction and the inherited reference
 * count; the remaining overrides return fixed values or have empty bodies.
 */
#ifndef ZOT_TEST_SUPPORT_MAP_SERVANT_H
#define ZOT_TEST_SUPPORT_MAP_SERVANT_H

// A servant for tests of the object adapter's maps, which only keep
// servants by address and ask them their repository id: every other
// operation does nothing.

#include "zot/types/CORBA_String.h"
#include "zot/portable_server/Servant_Base.h"

namespace zot_test {

class Map_Servant : public ZOT_ServantBase {
public:
  // Keeps the pointer, not a copy, so the string must outlive the servant; the default literal
  // does.
  explicit Map_Servant(const char *id = "IDL:Test/Map:1.0") : id_(id) {}

  CORBA::Boolean _is_a(const char *) override { return false; }
  CORBA::Boolean _non_existent() override { return false; }
  CORBA::InterfaceDef_ptr _get_interface() override { return nullptr; }
  CORBA::Object_ptr _get_component() override { return nullptr; }
  // A new copy for the caller to free, unlike _interface_repository_id(), which lends the stored
  // pointer.
  char *_repository_id() override { return CORBA::string_dup(id_); }
  void _add_ref() override { ++ref_count_; }
  // Only counts: reaching zero deletes nothing, so whoever created the servant ends its life.
  void _remove_ref() override { --ref_count_; }
  CORBA::ULong _refcount_value() const override { return ref_count_; }
  ZOT_Stub *_create_stub() override { return nullptr; }
  int _find(const char *, ZOT_Skeleton &, size_t) override { return -1; }
  int _find(const char *, ZOT_Collocated_Skeleton &, ZOT::Collocation_Strategy,
            size_t) override {
    return -1;
  }
  void _collocated_dispatch(CORBA::Object_ptr, CORBA::Object_out, bool &,
                            ZOT::Argument **, int, const char *, size_t,
                            ZOT::Collocation_Strategy) override {}
  void _dispatch(ZOT_ServerRequest &, void *) override {}
  const char *_interface_repository_id() const override { return id_; }

private:
  const char *id_;
};

} // namespace zot_test

#endif // ZOT_TEST_SUPPORT_MAP_SERVANT_H
