// The Catalog module's skeleton code, as an IDL compiler emits it, each
// operation written once for requests and for calls from this process
// (see examples/Bank_Skeleton.cpp).

#include "support/Catalog_Skeleton.h"

#include <cstring>

#include "support/Catalog_Arguments.h"
#include "zot/portable_server/Caller_Arguments.h"
#include "zot/portable_server/Search_OpTables.h"
#include "zot/portable_server/Servant_Cast.h"
#include "zot/portable_server/Upcall_Command.h"
#include "zot/portable_server/Upcall_Wrapper.h"
#include "zot/requests/ServerRequest.h"

namespace POA_Catalog {
namespace {

using namespace Catalog_Args;
using ZOT::Portable_Server::Caller_Arguments;
using ZOT::Portable_Server::caller_holder;
using ZOT::Portable_Server::servant_as;
using ZOT::Portable_Server::Servant_Upcall;

// The holders of a direct call from this process: always the caller's.
class Direct_Arguments {
public:
  Direct_Arguments(ZOT::Argument **args, int count)
      : args_(args), count_(count) {}
  // S goes unused, since a direct call has only stub holders; it is there so that arg() can ask
  // either kind of holders in the same way. decltype(auto) keeps a reference returned by the
  // holder's arg() a reference, so an assignment to element 0 reaches the caller's holder and not
  // a copy.
  template <class C, class S> decltype(auto) value(int i) const {
    return caller_holder<C>(args_, count_, i).arg();
  }

private:
  ZOT::Argument **args_;
  int count_;
};

// Element `i` as the stub's holder C or the skeleton's S.
template <class C, class S, class Holders>
decltype(auto) arg(const Holders &holders, int i) {
  return holders.template value<C, S>(i);
}

// The operation's one body, run by Command for a request and by direct() for a call from this
// process. Element 0 is the result and 1 and 2 are the parameters, so the arrays built in put_skel
// and in Catalog::Store::put must keep this order.
struct Put {
  template <class H> void operator()(Store &servant, const H &h) const {
    arg<Ret_Item, Ret_Item_S>(h, 0) = servant.put(
        arg<In_Item, In_Item_S>(h, 1), arg<In_Shelf, In_Shelf_S>(h, 2));
  }
};

struct Last {
  template <class H> void operator()(Store &servant, const H &h) const {
    // Both holders give the Item *& an Item_out is made from.
    servant.last(arg<Out_Item, Out_Item_S>(h, 1),
                 arg<Out_Shelf, Out_Shelf_S>(h, 2));
  }
};

struct Turn {
  template <class H> void operator()(Store &servant, const H &h) const {
    arg<Ret_Shelf, Ret_Shelf_S>(h, 0) =
        servant.turn(arg<Inout_Item, Inout_Item_S>(h, 1),
                     arg<Inout_Shelf, Inout_Shelf_S>(h, 2));
  }
};

// Turns an operation into the command object that Upcall_Wrapper takes. It keeps references only,
// so the servant and the holders must outlive it, as the locals of upcall() do.
template <class Op> class Command : public ZOT::Upcall_Command {
public:
  Command(Store &servant, const Caller_Arguments &holders)
      : servant_(servant), holders_(holders) {}
  void execute() override { Op()(servant_, holders_); }

private:
  Store &servant_;
  const Caller_Arguments &holders_;
};

template <class Op>
void upcall(ZOT_ServerRequest &request, void *servant_upcall, void *servant,
            ZOT::Argument *const *args, size_t count) {
  // A void pointer may only go back to the type it was made from, here the servant base. Store
  // derives from that base virtually, which rules out a static_cast further down, so servant_as
  // takes the last step.
  Store &target = servant_as<Store>(static_cast<ZOT_ServantBase *>(servant));
  const Caller_Arguments holders(request, args);
  Command<Op> command(target, holders);
  ZOT::Upcall_Wrapper().upcall(request, args, count, command,
                               static_cast<Servant_Upcall *>(servant_upcall),
                               nullptr, 0);
}

template <class Op>
void direct(ZOT_Abstract_ServantBase *servant, ZOT::Argument **args,
            int count) {
  // Neither a request nor an Upcall_Wrapper is involved: the operation works on the stub's own
  // holders. The temporary lives until the whole expression ends, so it covers the servant's call.
  Op()(servant_as<Store>(servant), Direct_Arguments(args, count));
}

void put_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_Item_S ret;
  In_Item_S what;
  In_Shelf_S to;
  ZOT::Argument *const args[] = {&ret, &what, &to};
  upcall<Put>(request, upcall_, servant, args, 3);
}

void last_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  // A void result still takes element 0, which keeps the parameters at 1 and 2 as in the other
  // operations.
  ZOT::Void_Return_Argument ret;
  Out_Item_S what;
  Out_Shelf_S was;
  ZOT::Argument *const args[] = {&ret, &what, &was};
  upcall<Last>(request, upcall_, servant, args, 3);
}

void turn_skel(ZOT_ServerRequest &request, void *upcall_, void *servant) {
  Ret_Shelf_S ret;
  Inout_Item_S what;
  Inout_Shelf_S where;
  ZOT::Argument *const args[] = {&ret, &what, &where};
  upcall<Turn>(request, upcall_, servant, args, 3);
}

// Each row gives a name, the function for a request and the one for a direct call. The rows served
// by the servant base have no direct function, so that pointer must be tested before use. lookup()
// scans from the top, so the order of the rows affects only speed.
constexpr ZOT_operation_db_entry store_rows[] = {
    {"_component", &ZOT_ServantBase::_component_thru_poa_skel, nullptr},
    {"_interface", &ZOT_ServantBase::_interface_skel, nullptr},
    {"_is_a", &ZOT_ServantBase::_is_a_thru_poa_skel, nullptr},
    {"_non_existent", &ZOT_ServantBase::_non_existent_thru_poa_skel, nullptr},
    {"_repository_id", &ZOT_ServantBase::_repository_id_thru_poa_skel, nullptr},
    {"last", &last_skel, &direct<Last>},
    {"put", &put_skel, &direct<Put>},
    {"turn", &turn_skel, &direct<Turn>},
};

class Store_OpTable : public ZOT_Linear_Search_OpTable {
public:
  // Gives null for an unknown name. "last" is found at the sixth comparison, after the five names
  // that start with an underscore. The row returned is static and stays valid after the call.
  const ZOT_operation_db_entry *lookup(const char *name) override {
    for (const ZOT_operation_db_entry &row : store_rows)
      if (std::strcmp(row.opname, name) == 0)
        return &row;
    return nullptr;
  }
};
Store_OpTable store_table;

} // namespace

Store::Store() {
  optable_ = &store_table;
}

// Store is abstract, so the most derived servant's constructor initializes the virtual base and
// the initializer here is passed over. The body runs in either case and sets the table.
Store::Store(const Store &rhs) : ZOT_ServantBase(rhs) {
  optable_ = &store_table;
}

CORBA::Boolean Store::_is_a(const char *type_id) {
  return type_id != nullptr &&
         (std::strcmp(type_id, Catalog::Store::repository_id) == 0 ||
          std::strcmp(type_id, "IDL:omg.org/CORBA/Object:1.0") == 0);
}

const char *Store::_interface_repository_id() const {
  return Catalog::Store::repository_id;
}

void Store::_dispatch(ZOT_ServerRequest &request, void *servant_upcall) {
  synchronous_upcall_dispatch(request, servant_upcall, this);
}

} // namespace POA_Catalog
