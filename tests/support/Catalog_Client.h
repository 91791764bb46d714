#ifndef ZOT_TEST_SUPPORT_CATALOG_CLIENT_H
#define ZOT_TEST_SUPPORT_CATALOG_CLIENT_H

// The calls every client of the Catalog interface makes
// (tests/interop/idl/Catalog.idl): our tests and omniORB's client
// (tests/interop/omniorb/Omni_Catalog_Client.cpp) include this file after
// their stub header (support/Catalog_Stub.h, or omniORB's Catalog.hh). It
// uses the standard C++ mapping only, and of an Item_var only what both
// ORBs' have: `->`, in(), inout(), out() and _retn().

#include <memory>
#include <string>
#include <vector>

namespace catalog_client {

inline CORBA::Octet octet_at(CORBA::ULong i) {
  return static_cast<CORBA::Octet>(i % 251);
}

inline Catalog::Item item(const char *name, Catalog::Shelf on,
                          CORBA::ULong size) {
  Catalog::Item made;
  made.name = name;
  made.on = on;
  made.data.length(size);
  for (CORBA::ULong i = 0; i < size; ++i)
    made.data[i] = octet_at(i);
  return made;
}

// Whether `i` is item(name, on, size), its data reversed or not.
inline bool same(const Catalog::Item &i, const char *name, Catalog::Shelf on,
                 CORBA::ULong size, bool reversed = false) {
  bool good =
      std::string(name) == i.name.in() && i.on == on && i.data.length() == size;
  for (CORBA::ULong k = 0; good && k < size; ++k)
    good = i.data[k] == octet_at(reversed ? size - 1 - k : k);
  return good;
}

// Calls every operation of `store` with items of `size` octets of data;
// what failed, one line each.
inline std::vector<std::string> exercise(Catalog::Store_ptr store,
                                         CORBA::ULong size) {
  std::vector<std::string> failed;
  auto check = [&](bool good, const char *what) {
    if (!good)
      failed.push_back(std::string(what) + " (" + std::to_string(size) +
                       " octets)");
  };

  // Returned: the caller owns it through the _var.
  Catalog::Item_var put =
      store->put(item("first", Catalog::FRONT, size), Catalog::BACK);
  check(same(put.in(), "first", Catalog::BACK, size), "put: returned item");

  // Out: through out(), then the _var itself; a raw pointer too.
  Catalog::Item_var got;
  Catalog::Shelf was = Catalog::ARCHIVE;
  store->last(got.out(), was);
  check(same(got.in(), "first", Catalog::BACK, size) && was == Catalog::FRONT,
        "last: out item and shelf");
  Catalog::Item_var stored = store->put(got.in(), Catalog::ARCHIVE);
  Catalog::Item_var again;
  store->last(again, was);
  check(again->on == Catalog::ARCHIVE && was == Catalog::BACK,
        "last: out into the _var");
  Catalog::Item *raw = nullptr;
  store->last(raw, was);
  const std::unique_ptr<Catalog::Item> owned(raw);
  check(owned != nullptr && same(*owned, "first", Catalog::ARCHIVE, size),
        "last: out into a pointer");

  // Inout, and a returned enum.
  Catalog::Shelf where = Catalog::BACK;
  const Catalog::Shelf turned = store->turn(put.inout(), where);
  check(turned == Catalog::BACK && where == Catalog::ARCHIVE &&
            same(put.in(), "first", Catalog::ARCHIVE, size, true),
        "turn: inout item and shelf, returned shelf");
  const std::unique_ptr<Catalog::Item> taken(put._retn());
  check(taken != nullptr && taken->on == Catalog::ARCHIVE, "_retn");
  return failed;
}

} // namespace catalog_client

#endif // ZOT_TEST_SUPPORT_CATALOG_CLIENT_H
