#ifndef ZOT_INTEROP_OMNI_SERVER_MAIN_H
#define ZOT_INTEROP_OMNI_SERVER_MAIN_H

// The start-up every omniORB server peer shares:
//
//   <program> <port> [-ORB options...]
//
// Listens on 127.0.0.1:<port> only, serves one servant under an object key
// of its own (so "corbaloc:iiop:1.2@127.0.0.1:<port>/<key>" names it),
// prints its IOR on one line of standard output and runs until a client
// calls shutdown(). Exits 0 after an orderly shutdown, 2 when the port
// cannot be used (the caller may try another one), 1 otherwise.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

// `place` activates the served object in an ORB and gives its reference.
template <typename Place>
int omni_serve_object(int argc, char *argv[], Place place) {
  const char *const program = argv[0];
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <port> [-ORB options]\n", program);
    return 1;
  }
  const std::string endpoint = std::string("giop:tcp:127.0.0.1:") + argv[1];
  std::vector<char *> args;
  args.push_back(argv[0]);
  for (int i = 2; i < argc; ++i)
    args.push_back(argv[i]);
  const char *options[][2] = {{"endPoint", endpoint.c_str()},
                              {"endPointPublish", "all(addr)"},
                              {nullptr, nullptr}};
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  try {
    CORBA::ORB_var orb =
        CORBA::ORB_init(count, args.data(), "omniORB4", options);
    CORBA::Object_var obj = place(orb.in());
    CORBA::String_var ior = orb->object_to_string(obj);
    std::printf("%s\n", static_cast<const char *>(ior));
    std::fflush(stdout);
    orb->run();
    orb->destroy();
    return 0;
  } catch (const CORBA::INITIALIZE &) {
    std::fprintf(stderr, "%s: cannot listen on %s\n", program,
                 endpoint.c_str());
    return 2;
  } catch (const CORBA::Exception &ex) {
    std::fprintf(stderr, "%s: %s\n", program, ex._name());
    return 1;
  }
}

// `make` gives the servant for an ORB; the INS POA takes it over under
// `key`. `after_init` runs first, with the ORB made (omniORB takes
// interceptors only then); `activate_more` may activate other objects in
// the POA before it serves.
template <typename Make>
int omni_serve(
    int argc, char *argv[], const char *key, Make make,
    const std::function<void()> &after_init = {},
    const std::function<void(CORBA::ORB_ptr, PortableServer::POA_ptr)>
        &activate_more = {}) {
  return omni_serve_object(argc, argv, [&](CORBA::ORB_ptr orb) {
    if (after_init)
      after_init();
    CORBA::Object_var obj = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj);
    PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(key);
    PortableServer::ServantBase *const servant = make(orb);
    poa->activate_object_with_id(id, servant);
    servant->_remove_ref();
    CORBA::Object_ptr ref = poa->id_to_reference(id);
    if (activate_more)
      activate_more(orb, poa);
    poa->the_POAManager()->activate();
    return ref;
  });
}

#endif // ZOT_INTEROP_OMNI_SERVER_MAIN_H
