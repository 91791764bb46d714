#ifndef ZOT_PI_PI_INIT_H
#define ZOT_PI_PI_INIT_H

// What an application linking this library calls to have its services
// registered in the current configuration without the core's directives.

class ZOT_PI_Init {
public:
  // Registers the client interceptor adapter factory, the PICurrent loader
  // and the ORB initializer registry, then this library's initializer: the
  // registry's registration result, or -1.
  static int Initializer();
};

#endif // ZOT_PI_PI_INIT_H
