#ifndef ZOT_PORTABLE_SERVER_POA_INITIALIZER_H
#define ZOT_PORTABLE_SERVER_POA_INITIALIZER_H

// Registers the object adapter's replaceable services (the strategies, their
// factories and the object adapter factory) in the current service
// configuration. A name already registered there keeps its service, so
// the call may be repeated, and must be for each configuration an ORB
// looks its services up in.

class ZOT_POA_Initializer {
public:
  // The result of the last registration.
  static int init();
};

#endif // ZOT_PORTABLE_SERVER_POA_INITIALIZER_H
